// SPDX-License-Identifier: Apache-2.0
// The six pairs of input and output format through the band pipeline: a
// source, the conversion on both cores, a sink; then the end of the file in
// the whole-image order (progress text, held messages, rename, time stamp).
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include "bitmap.h"
#include "file_ptr.h"
#include "jpeg_params.h"
#include "jpeg_transcoder.h"
#include "output_file.h"
#include "output_metadata.h"
#include "pipeline_fast.h"
#include "pipeline_tiff.h"
#include "row_sinks.h"
#include "tiff_rgba_source.h"
#include "timeutil.h"

namespace {

// The rows of a TIFF input: read as stored from a plain file, else through
// libtiff's RGBA reader. Made while libtiff's messages are held.
class TiffInputRows final : public RowSource {
 public:
  TiffInputRows(TIFF* in, bool plain, const HeldTiffMessages& held) {
    if (plain)
      stored_.emplace(in);
    else
      rgba_.emplace(in, held);
  }
  bool read(JSAMPARRAY rows, std::uint32_t first, std::uint32_t count) override {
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

// The last line of held library text, without its line break.
std::string lastLine(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  const std::string::size_type start = text.rfind('\n');
  return start == std::string::npos ? text : text.substr(start + 1);
}

// Reads a TIFF input in bands while libtiff's messages are held in `held`:
// `runRows` gets the rows once they are known to be readable and runs the
// bands. False when the picture must be read whole instead (nothing printed
// or kept); gives the file up when a plain file has a row it could not read.
template <typename RunRows>
bool readTiffInBands(TIFF* in, bool plainRows, HeldTiffMessages& held, const FileJob& job, const Console& console,
                     RunRows&& runRows) {
  const TiffMessageHold hold(held);
  TiffInputRows source(in, plainRows, held);
  if (source.readWhole()) return false;
  runRows(source);
  if (source.readWhole()) return false;
  if (source.unreadable())
    console.skipFile("Problem reading TIFF input file\n", job.inputName, "the picture could not be read");
  return true;
}

}  // namespace

void streamJpegToJpeg(JpegTranscoder& transcoder, std::FILE* jpegOut, OutputFile& output, const FileJob& job,
                      const PipelineSettings& settings, const Console& console) {
  FilePtr out(jpegOut);
  const std::uint32_t width = transcoder.decoder().cinfo.output_width;
  const JpegTranscoder::Outcome outcome = transcoder.transcode(fileno(out.get()));
  if (outcome == JpegTranscoder::Outcome::DecoderError) skipAfterDecoderError(transcoder.decoder());  // the temporary output goes
  if (outcome == JpegTranscoder::Outcome::RowsMissing) console.skipFile("Problem reading JPEG input file\n", job.inputName, "fewer rows than the header gives");

  console.progress("\nProcessing" + progressDots(width));
  console.message(MSG_PROGRESS, "Saving output file...");
  const JpegMessages& held = transcoder.encoderMessages();
  std::fputs(held.text.c_str(), stderr);
  if (held.failed) {
    std::fflush(stdout);
    throw FileSkipped{{}, lastLine(held.text)};  // the encoder's text was held and is out now
  }
  if (std::fclose(out.release()) != 0 || !output.commit())
    console.skipFile("Can't write output file: " + job.outputName, job.outputName, systemReason(errno));
  jpeg_destroy_compress(&transcoder.encoder().cinfo);
  transcoder.encoder().created = false;

  if (!transcoder.finishDecoding()) skipAfterDecoderError(transcoder.decoder());
  if (settings.transferTime) transferTimeStamp(job.inputName.c_str(), job.outputName.c_str());
}

bool streamTiffToTiff(TIFF* in, bool plainRows, TiffWriter& tiffOut, OutputFile& output, const FileJob& job,
                      const PipelineSettings& settings, const ColorConversion& conversion, const Console& console) {
  std::uint32_t width = 0, height = 0;
  TIFFGetField(in, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(in, TIFFTAG_IMAGELENGTH, &height);
  HeldTiffMessages held;
  bool sinkFailed = false;
  const bool read = readTiffInBands(in, plainRows, held, job, console, [&](RowSource& source) {
    setUpBandedTiffWriting(tiffOut.get(), 3 * static_cast<std::size_t>(width));
    TiffSink sink(tiffOut.get());
    runBands(settings.workers, width, height, source, sink, conversion.rows());
    sinkFailed = sink.failed();
  });
  if (!read) return false;

  console.progress("\nProcessing" + progressDots(width));
  console.message(MSG_PROGRESS, "Saving output file...");
  replay(held);
  bool outputWritten = false;
  if (tiffOut.close() && !sinkFailed) {
    if (!output.commit())
      console.skipFile("Can't write output file: " + job.outputName, job.outputName, systemReason(errno));
    outputWritten = true;
  } else {
    output.discard();
  }
  if (!outputWritten) skipUnwrittenOutput(job.outputName);
  if (settings.transferTime) transferTimeStamp(job.inputName.c_str(), job.outputName.c_str());
  return true;
}

namespace {

// The end of a streamed JPEG input as the whole-image order ends it: the
// decoder closed after the output, then the time stamp of a file written.
void finishJpegInput(JpegTranscoder& jpeg, bool outputWritten, const FileJob& job, const PipelineSettings& settings) {
  if (!jpeg.finishDecoding()) skipAfterDecoderError(jpeg.decoder());
  if (!outputWritten) skipUnwrittenOutput(job.outputName);
  if (settings.transferTime) transferTimeStamp(job.inputName.c_str(), job.outputName.c_str());
}

// Gives the file up (FileSkipped) after a decoder error (reported) or when
// rows are missing.
void requireAllRows(JpegTranscoder& jpeg, JpegTranscoder::Outcome outcome, const Console& console) {
  if (outcome == JpegTranscoder::Outcome::DecoderError) skipAfterDecoderError(jpeg.decoder());
  if (outcome == JpegTranscoder::Outcome::RowsMissing) console.skipFile("Problem reading JPEG input file\n", {}, "fewer rows than the header gives");
}

}  // namespace

void streamJpegToTiff(JpegTranscoder& jpeg, TiffWriter& tiffOut, OutputFile& output, const FileJob& job,
                      const PipelineSettings& settings, const Console& console) {
  const std::uint32_t width = jpeg.decoder().cinfo.output_width;
  setUpBandedTiffWriting(tiffOut.get(), 3 * static_cast<std::size_t>(width));
  HeldTiffMessages held;
  TiffSink sink(tiffOut.get());
  JpegTranscoder::Outcome outcome;
  {
    const TiffMessageHold hold(held);
    outcome = jpeg.decodeInto(sink);
  }
  requireAllRows(jpeg, outcome, console);

  console.progress("\nProcessing" + progressDots(width));
  console.message(MSG_PROGRESS, "Saving output file...");
  replay(held);
  bool outputWritten = false;
  if (tiffOut.close() && !sink.failed()) {
    if (!output.commit()) console.skipFile("Can't write output file: " + job.outputName, job.outputName, systemReason(errno));
    outputWritten = true;
  } else {
    output.discard();
  }
  finishJpegInput(jpeg, outputWritten, job, settings);
}

void streamJpegToBmp(JpegTranscoder& jpeg, const FileJob& job, const PipelineSettings& settings,
                     const Console& console) {
  const std::uint32_t width = jpeg.decoder().cinfo.output_width;
  const std::uint32_t height = jpeg.decoder().cinfo.output_height;
  OutputFile output(job.outputName, job.existing);
  BmpSink sink(output, width, height);
  requireAllRows(jpeg, jpeg.decodeInto(sink), console);

  console.progress("\nProcessing" + progressDots(width));
  console.message(MSG_PROGRESS, "Saving output file...");
  const bool outputWritten = sink.close();
  if (!sink.messages().empty()) writeStdout(sink.messages());
  finishJpegInput(jpeg, outputWritten, job, settings);
}

void encodeTiffRows(TIFF* input, RowSource& source, JpegEncoder& encoder, JpegMessages& messages, int outFd,
                    const PipelineSettings& settings, const PixelConverter& converter, const Console& console,
                    bool bothCores) {
  std::uint32_t width = 0, height = 0;
  TIFFGetField(input, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(input, TIFFTAG_IMAGELENGTH, &height);
  const std::vector<JpegMarker> markers = jpegOutputMarkers(nullptr, tiffHasIccProfile(input), settings, converter);
  encoderTry(encoder, [&] { startJpegOutput(nullptr, &encoder.cinfo, settings.jpegQuality, markers, console); });
  JpegSink sink(encoder, messages, outFd);
  if (bothCores)
    runBands(settings.workers, width, height, source, sink, converter);
  else
    runBandsOnThisThread(width, height, source, sink, converter);
}

bool streamTiffToJpeg(TIFF* input, bool plainRows, JpegEncoder& encoder, std::FILE* jpegOut, OutputFile& output,
                      const FileJob& job, const PipelineSettings& settings, const ColorConversion& conversion,
                      const Console& console) {
  FilePtr out(jpegOut);
  j_compress_ptr cinfo = &encoder.cinfo;
  std::uint32_t width = 0;
  TIFFGetField(input, TIFFTAG_IMAGEWIDTH, &width);

  // The encoder's text waits for its place after "Saving output file...".
  JpegMessages held;
  setMessagePolicy(encoder, JpegMessagePolicy::Hold, held);
  HeldTiffMessages heldTiff;
  const bool read = readTiffInBands(input, plainRows, heldTiff, job, console, [&](RowSource& source) {
    encodeTiffRows(input, source, encoder, held, fileno(out.get()), settings, conversion.rows(), console, true);
  });
  if (!read) return false;

  console.progress("\nProcessing" + progressDots(width));
  console.message(MSG_PROGRESS, "Saving output file...");
  std::fputs(held.text.c_str(), stderr);
  if (held.failed) {
    std::fflush(stdout);
    throw FileSkipped{{}, lastLine(held.text)};  // the encoder's text was held and is out now
  }
  if (std::fclose(out.release()) != 0 || !output.commit())
    console.skipFile("Can't write output file: " + job.outputName, job.outputName, systemReason(errno));
  jpeg_destroy_compress(cinfo);
  encoder.created = false;
  if (settings.transferTime) transferTimeStamp(job.inputName.c_str(), job.outputName.c_str());
  return true;
}

bool streamTiffToBmp(TIFF* input, bool plainRows, const FileJob& job, const PipelineSettings& settings,
                     const ColorConversion& conversion, const Console& console) {
  std::uint32_t width = 0, height = 0;
  TIFFGetField(input, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(input, TIFFTAG_IMAGELENGTH, &height);
  OutputFile output(job.outputName, job.existing);
  BmpSink sink(output, width, height);
  HeldTiffMessages held;
  const bool read = readTiffInBands(input, plainRows, held, job, console,
                                    [&](RowSource& source) {
                                      runBands(settings.workers, width, height, source, sink, conversion.rows());
                                    });
  if (!read) return false;

  console.progress("\nProcessing" + progressDots(width));
  console.message(MSG_PROGRESS, "Saving output file...");
  const bool outputWritten = sink.close();
  if (!sink.messages().empty()) writeStdout(sink.messages());
  if (!outputWritten) skipUnwrittenOutput(job.outputName);
  if (settings.transferTime) transferTimeStamp(job.inputName.c_str(), job.outputName.c_str());
  return true;
}
