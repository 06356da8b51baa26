// SPDX-License-Identifier: Apache-2.0
#include "pipeline_png.h"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

#include "bitmap.h"
#include "depth_rule.h"
#include "file_ending.h"
#include "file_ptr.h"
#include "held_messages.h"
#include "jpeg_params.h"
#include "jpeg_transcoder.h"
#include "output_file.h"
#include "output_metadata.h"
#include "pipeline_tiff.h"
#include "png_source.h"
#include "row_sinks.h"
#include "tiff16.h"

namespace {

// Converts one PNG picture into a PNG, BMP, TIFF or JPEG output. convertPngInput opens the reader,
// settles sample depth and alpha, and has openOutput set up the writer and sink of the format.
// Rows of 8 bits without alpha then run through runBands; the others go through
// convertRowsOneByOne, which works in bands of this many rows. Faults travel back as text, empty
// meaning none, and at the end a WrittenOutput for the format is handed to finishFile.
constexpr std::uint32_t kBandRows = 64;

// The reader as the source of the band pipeline (8-bit RGB rows).
class PngRowSource final : public RowSource {
 public:
  explicit PngRowSource(PngReader& reader) : reader_(reader) {}
  // The band pipeline gets only a bool, so the text is kept for convertPngInput to fetch through
  // fault() afterwards. The unnamed row number is not needed: the reader takes no position and
  // goes on from its last row.
  bool read(JSAMPARRAY rows, std::uint32_t, std::uint32_t count) override {
    fault_ = reader_.readRows(rows, count);
    return fault_.empty();
  }
  const std::string& fault() const { return fault_; }

 private:
  PngReader& reader_;
  std::string fault_;
};

// The output while it is being made, whatever its format.
struct PngInputOutput {
  PngInputOutput(const FileJob& job, const Console& console)
      : file(job.outputName, job.existing, job.temporaries), tiffMessages(&console) {}
  // Members are destroyed in reverse order, so the sinks go before the writers they were built on,
  // and the writers before this file.
  OutputFile file;
  TiffMessages tiffMessages;  // where libtiff speaks about the output
  PngWriter png;
  TiffWriter tiff;
  HeldTiffMessages heldTiff;
  std::optional<TiffSink> tiffSink;
  std::optional<BmpSink> bmp;
  FilePtr jpegStream;
  JpegMessages heldEncoder;
  std::optional<JpegSink> jpegSink;
  std::optional<PngSink> pngSink;
  // Points into one of the optionals above once openOutput has succeeded, so the struct must not
  // be moved or copied after that.
  RowSink* sink = nullptr;  // the 8-bit RGB rows' way into the file
};

// Opens the output and sets its writer up; the outcome when it cannot be.
std::optional<FileOutcome> openOutput(PngInputOutput& out, JpegTranscoder& jpeg, const PngPicture& picture,
                                      bool sixteenOut, bool alpha, const FileJob& job,
                                      const PipelineSettings& settings, const ColorConversion& conversion,
                                      const Console& console) {
  const std::string cannotOpen = "Can't open output file: " + job.outputName;
  const std::uint32_t width = picture.width, height = picture.height;
  switch (settings.outputFormat) {
    case FORMAT_PNG: {
      PngOutputDescription description;
      description.width = width;
      description.height = height;
      description.bitDepth = sixteenOut ? 16 : 8;
      description.alpha = alpha;
      description.level = settings.pngLevel;
      description.filters = settings.pngFilters;
      description.iccProfile = pngOutputProfile(picture.iccProfile, settings);
      description.carried = picture.carried;
      if (const std::string fault = out.png.start(out.file, description, settings.workers); !fault.empty())
        return console.skipFile(cannotOpen, job.outputName, fault);
      out.sink = &out.pngSink.emplace(out.png, out.png.descriptor());
      break;
    }
    case FORMAT_BMP:
      out.sink = &out.bmp.emplace(out.file, width, height);
      break;
    case FORMAT_TIFF:
      // create() has to come first, because the descriptor given to open() is the one it makes.
      if (!out.file.create() || !out.tiff.open(out.file.descriptor(), job.outputName.c_str(), out.tiffMessages))
        return console.skipFile(cannotOpen, job.outputName, systemReason(errno));
      // The TiffWriter owns the descriptor from here on; if the file kept it too, it could be
      // closed twice.
      out.file.releaseDescriptor();
      setTiffOutputTags(out.tiff.get(), width, height);
      if (alpha) {
        // The alpha as a fourth sample, unassociated: the colours are stored
        // as they are, not multiplied by it, just as a PNG stores them.
        const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        // Replaces the 3 that setTiffOutputTags has just set, so it must come after that call.
        TIFFSetField(out.tiff.get(), TIFFTAG_SAMPLESPERPIXEL, 4);
        TIFFSetField(out.tiff.get(), TIFFTAG_EXTRASAMPLES, 1, extra);
      }
      setTiffOutputProfile(out.tiff.get(), picture.iccProfile, settings);
      if (sixteenOut) setSixteenBitTiffOutputTags(out.tiff.get(), nullptr);
      // The second argument is the length of a row in bytes: samples times bytes per sample times
      // width. With alpha at 16 bits, 100 pixels give 4 * 2 * 100 = 800; plain 8-bit RGB gives
      // 300.
      setUpBandedTiffWriting(out.tiff.get(),
                             (alpha ? 4u : 3u) * (sixteenOut ? 2u : 1u) * static_cast<std::size_t>(width));
      out.sink = &out.tiffSink.emplace(out.tiff.get());
      break;
    default: {  // FORMAT_JPEG
      // The stream stays null when create() fails as well as when openStream() does, so the one
      // test below covers both.
      if (out.file.create()) out.jpegStream.reset(out.file.openStream("wb"));
      if (!out.jpegStream) return console.skipFile(cannotOpen, job.outputName, systemReason(errno));
      if (!jpeg.describeOutput(out.jpegStream.get(), width, height)) return skipAfterEncoderError(jpeg.encoder());
      // Built before the step that uses it: a longjmp out of encoderTry must not pass over an
      // object with a destructor.
      const std::vector<JpegMarker> markers =
          jpegOutputMarkers(nullptr, picture.iccProfile, settings, conversion.rows());
      // The encoder's text waits for its place after "Saving output file...".
      setMessagePolicy(jpeg.encoder(), JpegMessagePolicy::Hold, out.heldEncoder);
      JpegEncoder& encoder = jpeg.encoder();
      encoderTry(encoder, [&] { startJpegOutput(nullptr, &encoder.cinfo, settings.jpegQuality, markers, console); });
      out.sink = &out.jpegSink.emplace(encoder, out.heldEncoder, fileno(out.jpegStream.get()));
      break;
    }
  }
  return std::nullopt;
}

// The rows of a picture with an alpha kept or read at 16 bits: band by band
// on this thread, the colours converted and the alpha left as it is.
std::string convertRowsOneByOne(PngReader& reader, PngInputOutput& out, bool sixteen, bool alpha, bool sixteenOut,
                                const PipelineSettings& settings, const ColorConversion& conversion) {
  const PngPicture& picture = reader.picture();
  const std::uint32_t width = picture.width;
  const std::size_t samples = alpha ? 4 : 3;
  const std::size_t rowBytes = reader.rowBytes();
  std::vector<unsigned char> band(rowBytes * kBandRows);
  std::vector<unsigned char*> rows(kBandRows);
  // The row pointers are set once and stay valid, since `band` is never resized; each band
  // overwrites the one before it.
  for (std::uint32_t r = 0; r < kBandRows; ++r) rows[r] = band.data() + rowBytes * r;
  // The colour conversion takes packed RGB. A row with alpha is therefore copied without it into
  // rgb16 or rgb8, converted there, and copied back around the alpha. Only the buffer of the depth
  // in use gets a size; without alpha both stay empty.
  std::vector<std::uint16_t> rgb16(sixteen && alpha ? 3 * static_cast<std::size_t>(width) : 0);
  std::vector<unsigned char> rgb8(!sixteen && alpha ? 3 * static_cast<std::size_t>(width) : 0);
  std::vector<unsigned char> narrow(sixteen && !sixteenOut ? 3 * static_cast<std::size_t>(width) * kBandRows : 0);
  std::vector<JSAMPROW> narrowRows(kBandRows);
  for (std::uint32_t y = 0; y < picture.height; y += kBandRows) {
    // The last band may be short: a height of 150 gives counts of 64, 64 and 22.
    const std::uint32_t count = std::min(kBandRows, picture.height - y);
    // The prefix tells convertPngInput that the reader failed and not the writer; it is cut off
    // again there.
    if (std::string fault = reader.readRows(rows.data(), count); !fault.empty()) return "input: " + fault;
    // Without alpha the band is already packed RGB, so it is converted in place as a whole, with
    // no copy to a separate row.
    if (sixteen && !alpha) {
      convertSixteenBitPicture(settings.workers, conversion.sixteen(), reinterpret_cast<std::uint16_t*>(band.data()),
                               width, count);
    } else {
      for (std::uint32_t r = 0; r < count; ++r) {
        if (sixteen) {
          auto* row = reinterpret_cast<std::uint16_t*>(rows[r]);
          // With four samples per pixel, pixel 2 starts at row[8] and goes to rgb16[6] to
          // rgb16[8]; its alpha in row[11] is neither read nor written.
          for (std::uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) rgb16[3 * x + c] = row[samples * x + c];
          conversion.sixteen().convertRow(rgb16.data(), rgb16.data(), width);
          for (std::uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) row[samples * x + c] = rgb16[3 * x + c];
        } else {
          unsigned char* row = rows[r];
          for (std::uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) rgb8[3 * x + c] = row[samples * x + c];
          conversion.rows().convertRow(rgb8.data(), rgb8.data(), width);
          for (std::uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) row[samples * x + c] = rgb8[3 * x + c];
        }
      }
    }
    if (sixteen && !sixteenOut) {
      // Converted at 16 bits, written at 8.
      const auto* from = reinterpret_cast<const std::uint16_t*>(band.data());
      // Treats the band as one run of packed RGB samples, which fits only rows without alpha. A
      // full band 100 pixels wide has 3 * 100 * 64 = 19200 of them.
      for (std::size_t i = 0; i < 3 * static_cast<std::size_t>(width) * count; ++i) narrow[i] = eightBitCode(from[i]);
      for (std::uint32_t r = 0; r < count; ++r) narrowRows[r] = narrow.data() + 3 * static_cast<std::size_t>(width) * r;
      out.sink->write(narrowRows.data(), y, count);
      // The empty text here means only that there is no fault to pass on as text. The failure
      // itself stays with the sink, and finish() is not called.
      if (out.sink->failed()) return {};
    } else if (settings.outputFormat == FORMAT_PNG) {
      // These rows go straight to the PNG writer and not through pngSink, so a write fault comes
      // back as this function's result.
      for (std::uint32_t r = 0; r < count; ++r)
        if (std::string fault = out.png.writeRow(rows[r]); !fault.empty()) return fault;
    } else {
      out.sink->write(rows.data(), y, count);  // a TIFF of 16 bits or with alpha
      if (out.sink->failed()) return {};
    }
  }
  // Reached only after the last band went through; a fault or a failed sink has returned before
  // this.
  out.sink->finish();
  return {};
}

}  // namespace

std::vector<std::uint8_t> pngOutputProfile(bool inputHadProfile, const PipelineSettings& settings) {
  // Two conditions must hold: there is an output profile, and either the input had one or
  // embedding is asked for. With embedProfile on but no output profile set, the result is still
  // empty.
  if (settings.outputProfile.empty() || !(inputHadProfile || settings.embedProfile)) return {};
  return settings.outputProfile;
}

FileOutcome convertPngInput(const FileJob& job, const PipelineSettings& settings, const ColorConversion& conversion,
                            const Console& console, int inputFd) {
  const std::string& name = job.inputName;
  FilePtr in(fdopen(inputFd, "rb"));
  if (!in) {
    // A failed fdopen leaves the descriptor open, and this function has taken it over, so it is
    // closed here.
    close(inputFd);
    return console.skipFile("Can't open input file: " + name, name, systemReason(errno));
  }
  PngReader reader;
  if (std::string fault = reader.open(in.get(), settings.maxPixels); !fault.empty())
    return FileOutcome::skipped(name, std::move(fault));
  const PngPicture& picture = reader.picture();
  const int format = settings.outputFormat;
  // The depth rule of TIFF inputs (depth_rule.h): a 16-bit picture is read
  // at 16 bits unless the run asks for 8; a TIFF or PNG output is 16-bit
  // then, or with --depth 16 (an 8-bit picture widened).
  const bool deepOutput = format == FORMAT_TIFF || format == FORMAT_PNG;
  const bool sixteenIn = convertsAtSixteenBits(settings.outputDepth, picture.bitDepth == 16);
  const bool sixteenOut = deepOutput && writesSixteenBits(settings.outputDepth, sixteenIn);
  // The depth of the rows in memory, which can differ from both ends. An 8-bit picture for a
  // 16-bit output has sixteenIn false but sixteenOut true, so it is read wide. A 16-bit picture
  // converted at 16 bits for a JPEG has the reverse, and convertRowsOneByOne narrows its rows
  // after the conversion.
  const bool sixteen = sixteenOut || sixteenIn;
  // PNG and TIFF outputs keep an alpha; JPEG and BMP have no place for it.
  const bool alpha = picture.alpha && (format == FORMAT_PNG || format == FORMAT_TIFF);

  console.message(MSG_PROGRESS, "Opening input image...");
  // Comes before openOutput, so a PNG that fails here returns before an output has been created.
  if (std::string fault = reader.startRows(sixteen, alpha); !fault.empty())
    return FileOutcome::skipped(name, std::move(fault));
  PngInputOutput out(job, console);
  // Made whatever the format is, but its encoder is used only for a JPEG output.
  JpegTranscoder jpeg(kRunTranscode, settings, conversion.rows(), console);
  if (std::optional<FileOutcome> end = openOutput(out, jpeg, picture, sixteenOut, alpha, job, settings, conversion,
                                                  console))
    return std::move(*end);

  std::string inputFault, outputFault;
  {
    // The hold lasts only for this block. It has ended before the gathered messages are replayed
    // or handed to WrittenTiff below.
    std::optional<TiffMessageHold> hold;
    if (format == FORMAT_TIFF) hold.emplace(out.tiffMessages, out.heldTiff);
    // `sixteen` is false only when neither the conversion nor the output is at 16 bits, so the
    // rows here are plain 8-bit RGB from end to end.
    if (!sixteen && !alpha) {
      PngRowSource source(reader);
      runBands(settings.workers, picture.width, picture.height, source, *out.sink, conversion.rows());
      inputFault = source.fault();
    } else {
      outputFault = convertRowsOneByOne(reader, out, sixteen, alpha, sixteenOut, settings, conversion);
      // Drops the seven characters of the prefix: "input: x" gives "x". outputFault keeps the full
      // text, which does no harm because an input fault returns before outputFault is used.
      if (outputFault.starts_with("input: ")) inputFault = outputFault.substr(7);
    }
  }
  if (!inputFault.empty()) {
    // The held libtiff messages would be lost with `out` on this return, so they are passed on
    // first.
    if (format == FORMAT_TIFF) replay(out.heldTiff, &console);
    return console.skipFile("Problem reading PNG input file\n", name, inputFault);
  }
  announceRowsWritten(picture.width, console);
  std::unique_ptr<WrittenOutput> written;
  // A write fault can arrive in two ways: pngSink keeps one from rows sent through it, and
  // outputFault holds one from rows written directly. The sink's comes first; with neither, the
  // text passed on is empty.
  if (format == FORMAT_PNG)
    written = std::make_unique<WrittenPng>(out.png, out.file, out.pngSink->fault().empty() ? outputFault
                                                                                            : out.pngSink->fault());
  else if (format == FORMAT_BMP)
    written = std::make_unique<WrittenBmp>(*out.bmp);
  else if (format == FORMAT_TIFF)
    written = std::make_unique<WrittenTiff>(out.tiff, out.file, out.tiffSink->failed(), &out.heldTiff);
  else
    written = std::make_unique<WrittenJpeg>(jpeg.encoder(), std::move(out.jpegStream), out.file, &out.heldEncoder);
  // A callback, so that finishFile chooses when the input is closed. It has no outcome of its own
  // to report, since read faults have been dealt with above.
  const InputClosing closeInput = [&]() -> std::optional<FileOutcome> {
    in.reset();
    return std::nullopt;
  };
  return finishFile(*written, closeInput, job, settings, console);
}
