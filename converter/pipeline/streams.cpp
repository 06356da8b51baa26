// SPDX-License-Identifier: Apache-2.0
#include "streams.h"

#include <optional>
#include <string>
#include <vector>

#include "jpeg_params.h"
#include "jpeg_transcoder.h"
#include "output_metadata.h"
#include "row_sinks.h"
#include "tiff_rgba_source.h"

namespace {

// The rows of a TIFF input: read as stored from a plain file, else through
// libtiff's RGBA reader. Made while libtiff's messages are held.
class TiffInputRows final : public RowSource {
 public:
  // Exactly one of the two sources is made, and the other members tell the cases apart by which
  // one it is. The RGBA source may already have failed when the constructor returns, so
  // readWhole() is worth asking before the first read.
  TiffInputRows(TIFF* in, bool plain, const HeldTiffMessages& held) {
    if (plain)
      stored_.emplace(in);
    else
      rgba_.emplace(in, held);
  }
  bool read(JSAMPARRAY rows, std::uint32_t first, std::uint32_t count) override {
    // The stored source returns true even when a row failed, so its faults show only through
    // unreadable().
    return stored_ ? stored_->read(rows, first, count) : rgba_->read(rows, first, count);
  }
  // A plain file with a row that could not be read.
  bool unreadable() const { return stored_ && stored_->failed(); }
  // The picture must be read whole instead, from the start.
  bool readWhole() const { return rgba_ && rgba_->failed(); }

 private:
  std::optional<TiffScanlineSource> stored_;
  std::optional<TiffRgbaSource> rgba_;
};

// Gives the file up after a decoder error (reported) or when rows are missing.
std::optional<FileOutcome> requireAllRows(JpegTranscoder& jpeg, JpegTranscoder::Outcome outcome,
                                          const std::string& inputName, const Console& console) {
  // The decoder's error comes first: it also leaves rows missing, but has its own report.
  if (outcome == JpegTranscoder::Outcome::DecoderError) return skipAfterDecoderError(jpeg.decoder());
  if (outcome == JpegTranscoder::Outcome::RowsMissing)
    return console.skipFile("Problem reading JPEG input file\n", inputName, "fewer rows than the header gives");
  // No outcome means that every row arrived and the caller goes on to finish the file.
  return std::nullopt;
}

}  // namespace

std::optional<FileOutcome> transcodeJpegInBands(JpegTranscoder& transcoder, int outFd, const FileJob& job,
                                                const Console& console) {
  return requireAllRows(transcoder, transcoder.transcode(outFd), job.inputName, console);
}

// `tiffMessages` is used only when `heldTiff` is given, and must then not be null.
std::optional<FileOutcome> decodeJpegInBands(JpegTranscoder& transcoder, RowSink& sink, TiffMessages* tiffMessages,
                                             HeldTiffMessages* heldTiff, const Console& console) {
  JpegTranscoder::Outcome outcome;
  if (heldTiff != nullptr) {
    // Covers the decoding alone: the hold is gone before requireAllRows reports anything.
    const TiffMessageHold hold(*tiffMessages, *heldTiff);
    outcome = transcoder.decodeInto(sink);
  } else {
    outcome = transcoder.decodeInto(sink);
  }
  return requireAllRows(transcoder, outcome, {}, console);
}

// Runs `writeRows` over the TIFF's rows and sorts the result into three: read the picture whole
// again, written but skipped with an outcome, or written with none. On ReadWholeAgain the caller
// must discard whatever `writeRows` has produced, as it may have run part of the way.
BandsTaken readTiffInBands(TIFF* in, bool plainRows, TiffMessages& messages, HeldTiffMessages& held,
                           const FileJob& job, const Console& console,
                           const std::function<void(RowSource&)>& writeRows) {
  // Made before the source and so destroyed after it, which keeps libtiff's messages held for the
  // source's whole life.
  const TiffMessageHold hold(messages, held);
  TiffInputRows source(in, plainRows, held);
  // The source failed while being made, so `writeRows` is never called and nothing has gone to the
  // output.
  if (source.readWhole()) return {Bands::ReadWholeAgain, std::nullopt};
  writeRows(source);
  // Asked again because the RGBA source can also fail at a later band.
  if (source.readWhole()) return {Bands::ReadWholeAgain, std::nullopt};
  // A plain file's bad rows do not stop the run, so the skip is decided only after all the bands.
  if (source.unreadable())
    return {Bands::Written,
            console.skipFile("Problem reading TIFF input file\n", job.inputName, "the picture could not be read")};
  return {Bands::Written, std::nullopt};
}

// Starts the encoder from the TIFF's size and markers, then runs the bands through the converter
// into it. Nothing is returned: an encoder failure stays in `messages`, which the sink's failed()
// looks at, and a reading fault stays with `source`.
void encodeTiffRows(TIFF* input, RowSource& source, JpegEncoder& encoder, JpegMessages& messages, int outFd,
                    const PipelineSettings& settings, const PixelConverter& converter, const Console& console,
                    bool bothCores) {
  std::uint32_t width = 0, height = 0;
  TIFFGetField(input, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(input, TIFFTAG_IMAGELENGTH, &height);
  const std::vector<JpegMarker> markers = jpegOutputMarkers(nullptr, tiffHasIccProfile(input), settings, converter);
  // The header and markers must be out before the sink writes its first scanline.
  encoderTry(encoder, [&] { startJpegOutput(nullptr, &encoder.cinfo, settings.jpegQuality, markers, console); });
  JpegSink sink(encoder, messages, outFd);
  if (bothCores)
    runBands(settings.workers, width, height, source, sink, converter);
  else
    runBandsOnThisThread(width, height, source, sink, converter);
}
