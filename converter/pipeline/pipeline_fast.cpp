#include "pipeline_fast.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <condition_variable>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "fast_convert.h"
#include "file_ptr.h"
#include "bitmap.h"
#include "jpeg_params.h"
#include "output_file.h"
#include "pipeline_tiff.h"
#include "timeutil.h"

std::string progressDots(std::uint32_t width) { return std::string((width + 99) / 100, '.'); }

namespace {

// Runs work(first, last) over [0, count) on two threads, or on this one when
// a second cannot be had.
template <typename Work>
void onBothCores(std::uint32_t count, const Work& work) {
  const std::uint32_t half = count / 2;
  std::thread helper;
  if (count >= 2 && std::thread::hardware_concurrency() != 1) {
    try {
      helper = std::thread([&] { work(half, count); });
    } catch (const std::system_error&) {
    }
  }
  if (helper.joinable()) {
    work(0, half);
    helper.join();
  } else {
    work(0, count);
  }
}

// Reads a file through its descriptor, leaving the stdio position alone.
class ByteReader {
 public:
  explicit ByteReader(int fd) : fd_(fd), buffer_(1 << 16) {}
  // Next byte, or -1 at the end of the file or on a read error.
  int next() {
    if (pos_ == size_ && !refill()) return -1;
    return buffer_[pos_++];
  }
  bool skip(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
      if (next() < 0) return false;
    return true;
  }
  // Reads up to and including the next byte of this value; false at the end.
  bool passNext(unsigned char value) {
    for (;;) {
      if (pos_ == size_ && !refill()) return false;
      const void* hit = std::memchr(buffer_.data() + pos_, value, size_ - pos_);
      if (hit != nullptr) {
        pos_ = static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - buffer_.data()) + 1;
        return true;
      }
      pos_ = size_;
    }
  }

 private:
  bool refill() {
    const ssize_t got = ::pread(fd_, buffer_.data(), buffer_.size(), offset_);
    if (got <= 0) return false;
    offset_ += got;
    size_ = static_cast<std::size_t>(got);
    pos_ = 0;
    return true;
  }

  int fd_;
  std::vector<unsigned char> buffer_;
  off_t offset_ = 0;
  std::size_t size_ = 0, pos_ = 0;
};

// True when the file's first scan is followed directly by its end-of-image
// marker. The decoder of a single-scan file reads what follows the scan only
// when it is closed, after the whole-image pipeline has copied the saved
// markers; a marker there would be missed by that copy but not by one made
// after decoding, so such files are not streamed.
bool onlyEndOfImageFollowsScan(int fd) {
  ByteReader in(fd);
  if (in.next() != 0xFF || in.next() != 0xD8) return false;
  for (;;) {  // marker segments up to the start of scan
    int code = in.next();
    if (code != 0xFF) return false;
    while (code == 0xFF) code = in.next();
    if (code < 0 || code == 0xD9) return false;
    if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) continue;  // no length
    const int hi = in.next(), lo = in.next();
    if (hi < 0 || lo < 0 || ((hi << 8) | lo) < 2) return false;
    if (!in.skip(static_cast<std::size_t>(((hi << 8) | lo) - 2))) return false;
    if (code == 0xDA) break;
  }
  for (;;) {  // entropy-coded data: stuffed zeros and restart markers only
    if (!in.passNext(0xFF)) return false;
    int byte;
    do byte = in.next();
    while (byte == 0xFF);
    if (byte == 0x00 || (byte >= 0xD0 && byte <= 0xD7)) continue;
    return byte == 0xD9;
  }
}

// ---------------------------------------------------------------------------
// Streaming. The encoder's messages are held while the input is decoded: the
// whole-image pipeline only starts encoding after decoding, so they belong
// after the progress text that follows decoding. An encoder error likewise
// waits: a later decoder error would have skipped the file before it.

struct EncoderMessages {
  std::string text;  // as the standard output_message would write it
  bool failed = false;
};

void holdEncoderMessage(j_common_ptr cinfo) {
  char line[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, line);
  auto* held = static_cast<EncoderMessages*>(cinfo->client_data);
  held->text += line;
  held->text += '\n';
}

[[noreturn]] void holdEncoderError(j_common_ptr cinfo) {
  (*cinfo->err->output_message)(cinfo);
  static_cast<EncoderMessages*>(cinfo->client_data)->failed = true;
  std::longjmp(reinterpret_cast<EncoderTrap*>(cinfo->err)->recovery, 1);
}

// The encoder as the sink of the band pipeline.
class JpegSink final : public RowSink {
 public:
  JpegSink(JpegEncoder& encoder, EncoderMessages& held, int fd) : encoder_(encoder), held_(held), fd_(fd) {}
  bool failed() const override { return held_.failed; }
  void write(JSAMPARRAY rows, std::uint32_t, std::uint32_t count) override {
    encoderTry(encoder_, [&] { jpeg_write_scanlines(&encoder_.cinfo, rows, count); });
  }
  void finish() override {
    encoderTry(encoder_, [&] { jpeg_finish_compress(&encoder_.cinfo); });
  }
  int descriptor() const override { return fd_; }

 private:
  JpegEncoder& encoder_;
  EncoderMessages& held_;
  int fd_;
};

// ---------------------------------------------------------------------------
// TIFF streaming. libtiff reports through process-wide handlers; while rows
// are written they are swapped for ones that hold the text, formatted as the
// default handlers would, until its place after "Saving output file...".

struct HeldTiffMessages {
  TIFFErrorHandler error = nullptr, warning = nullptr;  // the handlers to replay through
  std::vector<std::pair<bool, std::pair<std::string, std::string>>> messages;  // warning?, module, text
};
HeldTiffMessages* heldTiff = nullptr;

std::string formatted(const char* fmt, va_list ap) {
  char text[2048];
  std::vsnprintf(text, sizeof text, fmt, ap);
  return text;
}

void holdTiffError(const char* module, const char* fmt, va_list ap) {
  heldTiff->messages.push_back({false, {module ? module : "", formatted(fmt, ap)}});
}
void holdTiffWarning(const char* module, const char* fmt, va_list ap) {
  heldTiff->messages.push_back({true, {module ? module : "", formatted(fmt, ap)}});
}

void callHandler(TIFFErrorHandler handler, const char* module, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  handler(module, fmt, ap);
  va_end(ap);
}

// Holds libtiff's messages while alive.
class TiffMessageHold {
 public:
  explicit TiffMessageHold(HeldTiffMessages& held) {
    heldTiff = &held;
    held.error = TIFFSetErrorHandler(holdTiffError);
    held.warning = TIFFSetWarningHandler(holdTiffWarning);
  }
  ~TiffMessageHold() {
    TIFFSetErrorHandler(heldTiff->error);
    TIFFSetWarningHandler(heldTiff->warning);
    heldTiff = nullptr;
  }
  TiffMessageHold(const TiffMessageHold&) = delete;
  TiffMessageHold& operator=(const TiffMessageHold&) = delete;
};

void replay(const HeldTiffMessages& held) {
  for (const auto& [isWarning, message] : held.messages) {
    const TIFFErrorHandler handler = isWarning ? held.warning : held.error;
    if (handler != nullptr)
      callHandler(handler, message.first.empty() ? nullptr : message.first.c_str(), "%s", message.second.c_str());
  }
}

// As the whole-image writer: 3W rows per strip, which makes most pictures one
// strip. libtiff would gather a whole strip in memory before writing it; a
// smaller buffer makes it append the same bytes to the strip piece by piece.
void setUpBandedTiffWriting(TIFF* out, std::size_t rowBytes) {
  TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(out, static_cast<std::uint32_t>(rowBytes)));
  TIFFWriteBufferSetup(out, nullptr, static_cast<tmsize_t>(std::max<std::size_t>(rowBytes, 1 << 20)));
}

// The TIFF writer as the sink of the band pipeline; libtiff's messages held.
class TiffSink final : public RowSink {
 public:
  TiffSink(TIFF* out, HeldTiffMessages& held) : out_(out), held_(held) {}
  bool failed() const override { return failed_; }
  void write(JSAMPARRAY rows, std::uint32_t first, std::uint32_t count) override {
    const TiffMessageHold hold(held_);
    for (std::uint32_t r = 0; r < count; ++r) {
      if (TIFFWriteScanline(out_, rows[r], first + r, 0) < 0) {
        failed_ = true;  // the whole-image writer stops at the first row it cannot write
        return;
      }
    }
  }
  void finish() override {}
  int descriptor() const override { return TIFFFileno(out_); }

 private:
  TIFF* out_;
  HeldTiffMessages& held_;
  bool failed_ = false;
};

// The rows of a TIFF that tiffStreamingApplies accepts, read as they are
// stored: straight from the file with pread, so that libtiff's map of the
// file stays untouched (its pages would count as the process's memory). A row
// that cannot be read is noted and the others are still read, as the RGBA
// reader told not to stop on errors does.
class TiffScanlineSource final : public RowSource {
 public:
  explicit TiffScanlineSource(TIFF* in) : fd_(TIFFFileno(in)) {
    std::uint32_t width = 0;
    TIFFGetField(in, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetFieldDefaulted(in, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip_);
    TIFFGetField(in, TIFFTAG_STRIPOFFSETS, &offsets_);
    rowBytes_ = 3 * static_cast<std::size_t>(width);
  }
  bool read(JSAMPARRAY rows, std::uint32_t first, std::uint32_t count) override {
    for (std::uint32_t r = 0; r < count; ++r)
      if (!readRow(rows[r], first + r)) failed_ = true;
    return true;
  }
  bool failed() const { return failed_; }

 private:
  bool readRow(unsigned char* row, std::uint32_t y) const {
    const std::uint64_t offset = offsets_[y / rowsPerStrip_] + static_cast<std::uint64_t>(y % rowsPerStrip_) * rowBytes_;
    std::size_t done = 0;
    while (done < rowBytes_) {
      const ssize_t n = ::pread(fd_, row + done, rowBytes_ - done, static_cast<off_t>(offset + done));
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

  int fd_;
  std::uint32_t rowsPerStrip_ = 0;
  std::uint64_t* offsets_ = nullptr;
  std::size_t rowBytes_ = 0;
  bool failed_ = false;
};

template <typename T>
T tiffField(TIFF* tif, ttag_t tag, T fallback) {
  T value = fallback;
  TIFFGetFieldDefaulted(tif, tag, &value);
  return value;
}

}  // namespace

bool tiffStreamingApplies(TIFF* in) {
  if (!fastPipelineEnabled() || TIFFIsTiled(in)) return false;
  std::uint32_t width = 0, height = 0;
  std::uint16_t photometric = 0;
  if (!TIFFGetField(in, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(in, TIFFTAG_IMAGELENGTH, &height) ||
      !TIFFGetField(in, TIFFTAG_PHOTOMETRIC, &photometric))
    return false;
  if (width == 0 || height == 0 || photometric != PHOTOMETRIC_RGB) return false;
  if (tiffField<std::uint16_t>(in, TIFFTAG_BITSPERSAMPLE, 0) != 8 ||
      tiffField<std::uint16_t>(in, TIFFTAG_SAMPLESPERPIXEL, 0) != 3 ||
      tiffField<std::uint16_t>(in, TIFFTAG_PLANARCONFIG, 0) != PLANARCONFIG_CONTIG ||
      tiffField<std::uint16_t>(in, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT) != SAMPLEFORMAT_UINT ||
      tiffField<std::uint16_t>(in, TIFFTAG_COMPRESSION, 0) != COMPRESSION_NONE ||
      tiffField<std::uint16_t>(in, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB) != FILLORDER_MSB2LSB ||
      tiffField<std::uint16_t>(in, TIFFTAG_ORIENTATION, 0) != ORIENTATION_TOPLEFT)
    return false;
  const std::uint64_t rowBytes = 3 * static_cast<std::uint64_t>(width);
  if (static_cast<std::uint64_t>(TIFFScanlineSize64(in)) != rowBytes || !tiffReaderBufferFitsInMemory(in)) return false;

  // Every strip present, of exactly its rows' size, inside the file.
  struct stat st {};
  if (fstat(TIFFFileno(in), &st) != 0) return false;
  const std::uint32_t rowsPerStrip = std::min(tiffField<std::uint32_t>(in, TIFFTAG_ROWSPERSTRIP, 0), height);
  if (rowsPerStrip == 0) return false;
  const std::uint32_t strips = TIFFNumberOfStrips(in);
  if (strips != (height + rowsPerStrip - 1) / rowsPerStrip) return false;
  std::uint64_t* offsets = nullptr;
  std::uint64_t* counts = nullptr;
  if (!TIFFGetField(in, TIFFTAG_STRIPOFFSETS, &offsets) || !TIFFGetField(in, TIFFTAG_STRIPBYTECOUNTS, &counts) ||
      offsets == nullptr || counts == nullptr)
    return false;
  for (std::uint32_t s = 0; s < strips; ++s) {
    const std::uint64_t rows = std::min<std::uint64_t>(rowsPerStrip, height - static_cast<std::uint64_t>(s) * rowsPerStrip);
    if (counts[s] != rows * rowBytes || offsets[s] > static_cast<std::uint64_t>(st.st_size) ||
        counts[s] > static_cast<std::uint64_t>(st.st_size) - offsets[s])
      return false;
  }
  return true;
}

void streamTiffToTiff(TIFF* in, TiffWriter& tiffOut, OutputFile& output, const FileJob& job,
                      const PipelineSettings& settings, const ColorConversion& conversion, const Console& console) {
  std::uint32_t width = 0, height = 0;
  TIFFGetField(in, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(in, TIFFTAG_IMAGELENGTH, &height);
  TIFF* out = tiffOut.get();
  const std::size_t rowBytes = 3 * static_cast<std::size_t>(width);
  const std::uint32_t bandRows = 64;
  std::vector<unsigned char> band(rowBytes * bandRows);
  std::vector<JSAMPROW> rows(bandRows);
  for (std::uint32_t r = 0; r < bandRows; ++r) rows[r] = band.data() + r * rowBytes;
  const PixelConverter& converter = conversion.rows();

  setUpBandedTiffWriting(out, rowBytes);
  HeldTiffMessages held;
  TiffScanlineSource source(in);
  bool writeFailed = false;
  for (std::uint32_t first = 0; first < height; first += bandRows) {
    const std::uint32_t count = std::min(bandRows, height - first);
    source.read(rows.data(), first, count);
    if (source.failed() || writeFailed) continue;
    onBothCores(count, [&](std::uint32_t a, std::uint32_t b) {
      for (std::uint32_t r = a; r < b; ++r) converter.convertRow(rows[r], rows[r], width);
    });
    const TiffMessageHold hold(held);
    for (std::uint32_t r = 0; r < count && !writeFailed; ++r)
      if (TIFFWriteScanline(out, rows[r], first + r, 0) < 0) writeFailed = true;
    if ((first / bandRows) % 8 == 7) startWriteBack(TIFFFileno(out));
  }
  if (source.failed()) console.fail("Problem reading TIFF input file\n");

  console.progress("\nProcessing" + progressDots(width));
  console.message(MSG_PROGRESS, "Saving output file...");
  replay(held);
  bool outputWritten = false;
  if (tiffOut.close() && !writeFailed) {
    if (!output.commit()) console.fail("Can't write output file: " + job.outputName);
    outputWritten = true;
  } else {
    output.discard();
  }
  if (settings.transferTime && outputWritten)
    transferTimeStamp(job.inputName.c_str(), job.outputName.c_str());
}

bool fastPipelineEnabled() {
  const char* plain = std::getenv("TINCTORA_PLAIN_PIPELINE");
  return plain == nullptr || plain[0] == '\0' || std::strcmp(plain, "0") == 0;
}

void convertImageByRows(std::uint32_t width, std::uint32_t height, JSAMPARRAY jpegRows,
                        const std::uint32_t* tiffRaster, unsigned char* const* outputRows,
                        const ColorConversion& conversion, const Console& console) {
  // Nothing is printed while the column loop runs, so all its dots can go first.
  console.progress(progressDots(width));
  const PixelConverter& converter = conversion.rows();
  onBothCores(height, [&](std::uint32_t first, std::uint32_t last) {
    if (jpegRows != nullptr) {
      for (std::uint32_t y = first; y < last; ++y) converter.convertRow(jpegRows[y], outputRows[y], width);
      return;
    }
    // The raster is bottom row first, one 32-bit R, G, B, A word per pixel.
    std::vector<unsigned char> rgb(3 * static_cast<std::size_t>(width));
    for (std::uint32_t y = first; y < last; ++y) {
      const std::uint32_t* word = tiffRaster + static_cast<std::size_t>(height - 1 - y) * width;
      for (std::uint32_t x = 0; x < width; ++x) {
        rgb[3 * x] = static_cast<unsigned char>(word[x]);
        rgb[3 * x + 1] = static_cast<unsigned char>(word[x] >> 8);
        rgb[3 * x + 2] = static_cast<unsigned char>(word[x] >> 16);
      }
      converter.convertRow(rgb.data(), outputRows[y], width);
    }
  });
}

bool jpegStreamingApplies(j_decompress_ptr decoder, std::FILE* input, const Console& console) {
  if (!fastPipelineEnabled() || console.shows(MSG_JPEGINFO)) return false;
  if (decoder->output_components != 3 || decoder->output_width == 0 || decoder->output_height == 0) return false;
  // A file of several scans was read to its end by jpeg_start_decompress.
  if (jpeg_has_multiple_scans(decoder)) return true;
  return onlyEndOfImageFollowsScan(fileno(input));
}

void streamJpegToJpeg(JpegDecoder& decoder, JpegEncoder& encoder, std::FILE* jpegOut, OutputFile& output,
                      const FileJob& job, const PipelineSettings& settings, const ColorConversion& conversion,
                      const Console& console) {
  FilePtr out(jpegOut);
  j_decompress_ptr dinfo = &decoder.cinfo;
  j_compress_ptr cinfo = &encoder.cinfo;
  const std::uint32_t width = dinfo->output_width;
  const std::uint32_t height = dinfo->output_height;

  EncoderMessages held;
  cinfo->client_data = &held;
  encoder.trap.pub.output_message = holdEncoderMessage;
  encoder.trap.pub.error_exit = holdEncoderError;

  // The encoder is set up before decoding starts: the saved markers and the
  // tables it copies are all known once the header has been read (see
  // jpegStreamingApplies).
  encoderTry(encoder, [&] { startJpegOutput(dinfo, cinfo, settings.jpegQuality, console); });

  JpegRowSource source(decoder);
  JpegSink sink(encoder, held, fileno(out.get()));
  runBands(width, height, source, sink, conversion.rows());
  if (source.outcome() == JpegRowSource::Outcome::DecoderError) return;  // reported; the temporary output goes
  if (source.outcome() == JpegRowSource::Outcome::RowsMissing) console.fail("Problem reading JPEG input file\n");

  console.progress("\nProcessing" + progressDots(width));
  console.message(MSG_PROGRESS, "Saving output file...");
  std::fputs(held.text.c_str(), stderr);
  if (held.failed) {
    std::fflush(stdout);
    throw ExitRequest{-1};
  }
  if (std::fclose(out.release()) != 0 || !output.commit())
    console.fail("Can't write output file: " + job.outputName);
  jpeg_destroy_compress(cinfo);
  encoder.created = false;

  if (!decoderStep(decoder, [&] { jpeg_finish_decompress(dinfo); })) return;
  if (settings.transferTime) transferTimeStamp(job.inputName.c_str(), job.outputName.c_str());
}

bool jpegRowsStreamable(j_decompress_ptr decoder) {
  return fastPipelineEnabled() && decoder->output_components == 3 && decoder->output_width != 0 &&
         decoder->output_height != 0;
}

namespace {

// The end of a streamed JPEG input as the whole-image order ends it: the
// decoder closed after the output, then the time stamp of a file written.
void finishJpegInput(JpegDecoder& decoder, bool outputWritten, const FileJob& job, const PipelineSettings& settings) {
  if (!decoderStep(decoder, [&] { jpeg_finish_decompress(&decoder.cinfo); })) return;
  if (settings.transferTime && outputWritten) transferTimeStamp(job.inputName.c_str(), job.outputName.c_str());
}

// False when the file is skipped (a decoder error, reported); ends the run
// when rows are missing.
bool allRowsRead(const JpegRowSource& source, const Console& console) {
  if (source.outcome() == JpegRowSource::Outcome::DecoderError) return false;
  if (source.outcome() == JpegRowSource::Outcome::RowsMissing) console.fail("Problem reading JPEG input file\n");
  return true;
}

}  // namespace

void streamJpegToTiff(JpegDecoder& decoder, TiffWriter& tiffOut, OutputFile& output, const FileJob& job,
                      const PipelineSettings& settings, const ColorConversion& conversion, const Console& console) {
  j_decompress_ptr dinfo = &decoder.cinfo;
  const std::uint32_t width = dinfo->output_width;
  const std::uint32_t height = dinfo->output_height;
  setUpBandedTiffWriting(tiffOut.get(), 3 * static_cast<std::size_t>(width));
  HeldTiffMessages held;
  TiffSink sink(tiffOut.get(), held);
  JpegRowSource source(decoder);
  runBands(width, height, source, sink, conversion.rows());
  if (!allRowsRead(source, console)) return;

  console.progress("\nProcessing" + progressDots(width));
  console.message(MSG_PROGRESS, "Saving output file...");
  replay(held);
  bool outputWritten = false;
  if (tiffOut.close() && !sink.failed()) {
    if (!output.commit()) console.fail("Can't write output file: " + job.outputName);
    outputWritten = true;
  } else {
    output.discard();
  }
  finishJpegInput(decoder, outputWritten, job, settings);
}

void streamJpegToBmp(JpegDecoder& decoder, const FileJob& job, const PipelineSettings& settings,
                     const ColorConversion& conversion, const Console& console) {
  j_decompress_ptr dinfo = &decoder.cinfo;
  const std::uint32_t width = dinfo->output_width;
  const std::uint32_t height = dinfo->output_height;
  OutputFile output(job.outputName);
  BmpSink sink(output, width, height);
  JpegRowSource source(decoder);
  runBands(width, height, source, sink, conversion.rows());
  if (!allRowsRead(source, console)) return;

  console.progress("\nProcessing" + progressDots(width));
  console.message(MSG_PROGRESS, "Saving output file...");
  const bool outputWritten = sink.close();
  if (!sink.messages().empty()) writeStdout(sink.messages());
  finishJpegInput(decoder, outputWritten, job, settings);
}

void streamTiffToJpeg(TIFF* input, JpegEncoder& encoder, std::FILE* jpegOut, OutputFile& output, const FileJob& job,
                      const PipelineSettings& settings, const ColorConversion& conversion, const Console& console) {
  FilePtr out(jpegOut);
  j_compress_ptr cinfo = &encoder.cinfo;
  std::uint32_t width = 0, height = 0;
  TIFFGetField(input, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(input, TIFFTAG_IMAGELENGTH, &height);

  // The encoder's text waits for its place after "Saving output file...".
  EncoderMessages held;
  cinfo->client_data = &held;
  encoder.trap.pub.output_message = holdEncoderMessage;
  encoder.trap.pub.error_exit = holdEncoderError;
  encoderTry(encoder, [&] { startJpegOutput(nullptr, cinfo, settings.jpegQuality, console); });

  TiffScanlineSource source(input);
  JpegSink sink(encoder, held, fileno(out.get()));
  runBands(width, height, source, sink, conversion.rows());
  if (source.failed()) console.fail("Problem reading TIFF input file\n");

  console.progress("\nProcessing" + progressDots(width));
  console.message(MSG_PROGRESS, "Saving output file...");
  std::fputs(held.text.c_str(), stderr);
  if (held.failed) {
    std::fflush(stdout);
    throw ExitRequest{-1};
  }
  if (std::fclose(out.release()) != 0 || !output.commit())
    console.fail("Can't write output file: " + job.outputName);
  jpeg_destroy_compress(cinfo);
  encoder.created = false;
  if (settings.transferTime) transferTimeStamp(job.inputName.c_str(), job.outputName.c_str());
}

void streamTiffToBmp(TIFF* input, const FileJob& job, const PipelineSettings& settings,
                     const ColorConversion& conversion, const Console& console) {
  std::uint32_t width = 0, height = 0;
  TIFFGetField(input, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(input, TIFFTAG_IMAGELENGTH, &height);
  OutputFile output(job.outputName);
  BmpSink sink(output, width, height);
  TiffScanlineSource source(input);
  runBands(width, height, source, sink, conversion.rows());
  if (source.failed()) console.fail("Problem reading TIFF input file\n");

  console.progress("\nProcessing" + progressDots(width));
  console.message(MSG_PROGRESS, "Saving output file...");
  const bool outputWritten = sink.close();
  if (!sink.messages().empty()) writeStdout(sink.messages());
  if (settings.transferTime && outputWritten) transferTimeStamp(job.inputName.c_str(), job.outputName.c_str());
}
