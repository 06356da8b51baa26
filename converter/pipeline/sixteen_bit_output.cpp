// SPDX-License-Identifier: Apache-2.0
#include "sixteen_bit_output.h"

#include <optional>
#include <vector>

#include "jpeg_params.h"
#include "output_metadata.h"
#include "row_sinks.h"

// Picks the sink for the output format, runs the 16-bit bands into it and brings the file to its
// end. TIFF and PNG sinks take the 16-bit rows directly, while JPEG and BMP sinks sit behind an
// adapter that hands them 8-bit rows. A false return speaks only of reading the source; a TIFF or
// PNG write fault is left in `out`, where the finishing step runs after the held libtiff messages
// have been replayed.
bool writeSixteenBitRows(OutputInMaking& out, SixteenBitRowSource& source, std::uint32_t width, std::uint32_t height,
                         JpegTranscoder& jpeg, TIFF* tiffIn, const PipelineSettings& settings,
                         const ColorConversion& conversion, const Console& console) {
  const int outputFormat = settings.outputFormat;
  std::optional<SixteenBitTiffSink> tiff;
  std::optional<SixteenBitPngSink> png;
  std::optional<JpegSink> jpegSink;
  // Refers to the JPEG or BMP row sink, so it is declared after `jpegSink` and destroyed before
  // it.
  std::optional<EightBitRowsOf> eightBit;
  SixteenBitRowSink* sink = nullptr;
  if (outputFormat == FORMAT_TIFF) {
    sink = &tiff.emplace(out.tiff.get(), width);
  } else if (outputFormat == FORMAT_PNG) {
    sink = &png.emplace(out.png, width);
  } else {
    RowSink* rows = nullptr;
    if (outputFormat == FORMAT_JPEG) {
      // The encoder's text waits for its place after "Saving output file...".
      JpegEncoder& encoder = jpeg.encoder();
      // The hold must be in place before startJpegOutput, the first call that can make the encoder
      // speak.
      setMessagePolicy(encoder, JpegMessagePolicy::Hold, out.heldEncoder);
      out.encoderText = &out.heldEncoder;
      const std::vector<JpegMarker> markers =
          jpegOutputMarkers(nullptr, tiffHasIccProfile(tiffIn), settings, conversion.rows());
      encoderTry(encoder, [&] { startJpegOutput(nullptr, &encoder.cinfo, settings.jpegQuality, markers, console); });
      rows = &jpegSink.emplace(encoder, out.heldEncoder, fileno(out.jpeg.get()));
    } else {
      rows = &out.bmp.emplace(out.file, width, height);
    }
    sink = &eightBit.emplace(*rows, width, source.bandHeight());
  }
  if (!runSixteenBitBands(settings.workers, conversion.sixteen(), width, height, source, *sink)) return false;
  // The sinks end with this call, so their faults are copied into `out` here.
  if (tiff) out.rowsFailed = tiff->failed();
  if (png) out.pngFault = png->fault();
  return true;
}

std::optional<FileOutcome> finishSixteenBitFile(OutputInMaking& out, SixteenBitRowSource& source,
                                                std::uint32_t width, std::uint32_t height, JpegTranscoder& jpeg,
                                                TIFF* tiffIn, const FileJob& job, const PipelineSettings& settings,
                                                const ColorConversion& conversion, const Console& console,
                                                const InputClosing& closeInput) {
  bool read = false;
  {
    // The hold ends with this block, before the replay below.
    const TiffMessageHold hold(out.tiffMessages, out.heldTiff);
    read = writeSixteenBitRows(out, source, width, height, jpeg, tiffIn, settings, conversion, console);
  }
  // The held text is dropped unreplayed, so another reading of the picture can start afresh.
  if (!read) return std::nullopt;
  replay(out.heldTiff, &console);
  announceRowsWritten(width, console);
  return finishFile(*writtenOutput(out, settings.outputFormat, jpeg.encoder(), false), closeInput, job, settings,
                    console);
}
