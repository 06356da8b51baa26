// SPDX-License-Identifier: Apache-2.0
// convertFile: one file from input to corrected output.
//
// The whole picture is decoded into memory, converted pixel by pixel into a
// whole-image output buffer and then encoded. The output is written to a
// temporary file beside the final name and renamed onto it only when complete,
// so a failure at any point leaves neither a partial file nor a damaged older
// one.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "bitmap.h"
#include "file_ptr.h"
#include "held_messages.h"
#include "input_checks.h"
#include "jpeg_params.h"
#include "jpeg_transcoder.h"
#include "memory_budget.h"
#include "convert_file.h"
#include "output_file.h"
#include "output_metadata.h"
#include "stream_checks.h"
#include "streams.h"
#include "whole_image_rows.h"
#include "file_ending.h"
#include "row_sinks.h"
#include "pipeline_jpeg.h"
#include "pipeline_tiff.h"
#include "picture_limits.h"
#include "pipeline_png.h"
#include "png_sink.h"
#include "png_source.h"
#include "depth_rule.h"
#include "tiff16.h"
#include "tiff16_bands.h"
#include "output_in_making.h"
#include "sixteen_bit_output.h"
#include "tiff_damage.h"
#include "timeutil.h"

namespace {

// Bytes held at once per pixel: the decoded input plus the 3-byte output.
constexpr unsigned kJpegBytesPerPixel = 3 + 3;
constexpr unsigned kTiffBytesPerPixel = 4 + 3;

// True when the whole-image buffers of a width x height picture fit in memory.
bool wholeImageFitsInMemory(std::uint64_t width, std::uint64_t height, unsigned bytesPerPixel) {
  std::uint64_t pixels = 0;
  return !__builtin_mul_overflow(width, height, &pixels) && fitsInMemory(pixels, bytesPerPixel);
}

// Gives the file up when the picture is over the run's pixel limit.
std::optional<FileOutcome> refuseOverPixelLimit(std::uint32_t width, std::uint32_t height,
                                                const PipelineSettings& settings, const std::string& inputName) {
  std::string fault = pixelLimitFault(width, height, settings.maxPixels);
  if (!fault.empty()) return FileOutcome::skipped(inputName, std::move(fault));
  return std::nullopt;
}

// Opens the input for reading. Only a regular file is accepted: a folder or
// a device is no photo, and opening a FIFO for reading would wait for a
// writer forever; O_NONBLOCK keeps that open from waiting. -1 when the file
// cannot be opened or is not a regular file (the reason then on standard
// error).
int openRegularInput(const std::string& name, const Console& console, std::string& reason) {
  const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    reason = systemReason(errno);
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    console.error(name + " is not a regular file\n");
    reason = "not a regular file";
    return -1;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

struct Rgb {
  unsigned char r, g, b;
};

// Decoded JPEG rows, top row first, three bytes per pixel.
struct JpegRowsSource {
  JSAMPARRAY rows;
  Rgb operator()(std::uint32_t x, std::uint32_t y) const {
    const unsigned char* p = rows[y] + 3 * static_cast<std::size_t>(x);
    return {p[0], p[1], p[2]};
  }
};

// libtiff's RGBA raster: bottom row first, R in bits 0-7, G 8-15, B 16-23.
struct TiffRasterSource {
  const std::uint32_t* raster;
  std::uint32_t width;
  std::uint32_t height;
  Rgb operator()(std::uint32_t x, std::uint32_t y) const {
    const std::uint32_t word = raster[static_cast<std::size_t>(height - 1 - y) * width + x];
    return {static_cast<unsigned char>(word), static_cast<unsigned char>(word >> 8),
            static_cast<unsigned char>(word >> 16)};
  }
};

// Converts every pixel into outputRows (top row first), column by column, with
// a progress dot at the start of every hundredth column.
template <typename Source>
void convertImage(std::uint32_t width, std::uint32_t height, const Source& source, unsigned char* const* outputRows,
                  const ColorConversion& conversion, const Console& console) {
  for (std::uint32_t x = 0; x < width; ++x) {
    if (x % 100 == 0) console.progress(".");
    const std::size_t offset = 3 * static_cast<std::size_t>(x);
    for (std::uint32_t y = 0; y < height; ++y) {
      const Rgb in = source(x, y);
      unsigned char* out = outputRows[y] + offset;
      convertColorSpace(conversion.in(), conversion.out(), conversion.pushFactor(), &in.r, &in.g, &in.b, out, out + 1, out + 2);
    }
  }
}

std::string withName(const char* text, const std::string& name) { return text + name; }

// How a file is converted: in bands where that gives the same result, or the
// whole-image way again after a TIFF whose band reading made libtiff speak.
enum class Attempt { Bands, WholeImageAgain };

// Opens a TIFF input on `fd`. When the file is read again, what libtiff says
// while opening it was said the first time already.
// `mode` "rm" reads without mapping the file, whose pages touched would
// otherwise count as the process's memory however little of it is held.
TIFF* openTiffInput(int fd, const std::string& name, const char* mode, Attempt attempt, TiffMessages& messages) {
  if (attempt == Attempt::Bands) return openTiff(fd, name.c_str(), mode, messages);
  HeldTiffMessages held;
  TIFF* tif = nullptr;
  {
    const TiffMessageHold hold(messages, held);
    tif = openTiff(fd, name.c_str(), mode, messages);
  }
  if (tif == nullptr) replay(held, messages.console);
  return tif;
}

// Makes the rows of a file in bands where that gives the same result as
// the whole-image order.
// `widened`: an 8-bit picture made a 16-bit one (--depth 16), each sample v
// as v * 257, into a TIFF or PNG output.
BandsTaken writeRowsInBands(JpegTranscoder& jpeg, std::FILE* jpegIn, TIFF* tiffIn, OutputInMaking& out,
                            std::uint32_t width, std::uint32_t height, bool widened, const FileJob& job,
                            const PipelineSettings& settings, const ColorConversion& conversion,
                            const Console& console) {
  const int outputFormat = settings.outputFormat;
  const BandsTaken notTaken{Bands::NotTaken, std::nullopt};
  if (!fitsInMemory(width, kBandBytesPerColumn)) return notTaken;  // the whole image, when it fits
  if (tiffIn == nullptr) {
    j_decompress_ptr dinfo = &jpeg.decoder().cinfo;
    if (outputFormat == FORMAT_JPEG) {
      if (!jpegStreamingApplies(dinfo, jpegIn, settings, console)) return notTaken;
      if (std::optional<FileOutcome> end = transcodeJpegInBands(jpeg, fileno(out.jpeg.get()), job, console))
        return {Bands::Written, std::move(end)};
      out.encoderText = &jpeg.encoderMessages();
      return {Bands::Written, std::nullopt};
    }
    if (!jpegRowsStreamable(dinfo, settings)) return notTaken;
    std::optional<FileOutcome> end;
    if (widened) {
      JpegRowSource source(jpeg.decoder());
      WidenedRows rows(source, width);
      bool read = false;
      {
        const TiffMessageHold hold(out.tiffMessages, out.heldTiff);  // the writer's text, for its place
        read = writeSixteenBitRows(out, rows, width, height, jpeg, nullptr, settings, conversion, console);
      }
      out.tiffText = &out.heldTiff;
      if (!read) {
        if (source.outcome() == JpegRowSource::Outcome::DecoderError)
          return {Bands::Written, skipAfterDecoderError(jpeg.decoder())};
        return {Bands::Written, console.skipFile("Problem reading JPEG input file\n", job.inputName,
                                                 "fewer rows than the header gives")};
      }
    } else if (outputFormat == FORMAT_TIFF) {
      setUpBandedTiffWriting(out.tiff.get(), 3 * static_cast<std::size_t>(width));
      TiffSink sink(out.tiff.get());
      end = decodeJpegInBands(jpeg, sink, &out.tiffMessages, &out.heldTiff, console);
      out.rowsFailed = sink.failed();
      out.tiffText = &out.heldTiff;
    } else if (outputFormat == FORMAT_PNG) {
      PngSink sink(out.png, out.png.descriptor());
      end = decodeJpegInBands(jpeg, sink, nullptr, nullptr, console);
      out.pngFault = sink.fault();
    } else {
      out.bmp.emplace(out.file, width, height);
      end = decodeJpegInBands(jpeg, *out.bmp, nullptr, nullptr, console);
    }
    return {Bands::Written, std::move(end)};
  }

  const bool plainRows = tiffStreamingApplies(tiffIn, settings);
  if (!plainRows && !tiffBandsMayApply(tiffIn, settings)) return notTaken;
  if (outputFormat == FORMAT_JPEG) {
    // The encoder's text waits for its place after "Saving output file...".
    setMessagePolicy(jpeg.encoder(), JpegMessagePolicy::Hold, out.heldEncoder);
    out.encoderText = &out.heldEncoder;
  } else if (outputFormat == FORMAT_BMP) {
    out.bmp.emplace(out.file, width, height);
  } else {
    out.tiffText = &out.heldTiff;
  }
  const auto writeRows = [&](RowSource& source) {
    if (widened) {
      WidenedRows rows(source, width);
      writeSixteenBitRows(out, rows, width, height, jpeg, tiffIn, settings, conversion, console);
    } else if (outputFormat == FORMAT_JPEG) {
      encodeTiffRows(tiffIn, source, jpeg.encoder(), out.heldEncoder, fileno(out.jpeg.get()), settings,
                     conversion.rows(), console, true);
    } else if (outputFormat == FORMAT_BMP) {
      runBands(settings.workers, width, height, source, *out.bmp, conversion.rows());
    } else if (outputFormat == FORMAT_PNG) {
      PngSink sink(out.png, out.png.descriptor());
      runBands(settings.workers, width, height, source, sink, conversion.rows());
      out.pngFault = sink.fault();
    } else {
      setUpBandedTiffWriting(out.tiff.get(), 3 * static_cast<std::size_t>(width));
      TiffSink sink(out.tiff.get());
      runBands(settings.workers, width, height, source, sink, conversion.rows());
      out.rowsFailed = sink.failed();
    }
  };
  return readTiffInBands(tiffIn, plainRows, out.tiffMessages, out.heldTiff, job, console, writeRows);
}

// One attempt at convertFile: how the file ended, or none when it must be
// converted again the whole-image way (`againFd` then a descriptor of the
// same input).
std::optional<FileOutcome> convertFileOnce(const FileJob& job, const PipelineSettings& settings,
                                           const ColorConversion& conversion, const Console& console,
                                           Attempt attempt, int inputFd, const std::string& inputFault,
                                           int& againFd, std::string& damage) {
  const bool jpegInput = job.inputFormat != FORMAT_TIFF;
  const int outputFormat = settings.outputFormat;
  if (outputFormat != FORMAT_JPEG && outputFormat != FORMAT_BMP && outputFormat != FORMAT_TIFF &&
      outputFormat != FORMAT_PNG)
    return FileOutcome::fatal(console.fail(formatText("Unknown output file format: %d", outputFormat)));
  const std::string& inputName = job.inputName;

  // 1. Input. What libtiff says about the file's handles is printed at once
  // through the console, or held where the text has a later place.
  TiffMessages tiffMessages(&console);
  FilePtr jpegIn;
  TiffReader tiffIn;
  if (jpegInput) {
    if (inputFd >= 0) jpegIn.reset(fdopen(inputFd, "rb"));
    if (!jpegIn) {
      if (inputFd >= 0) close(inputFd);
      return console.skipFile(withName("Can't open input file: ", inputName), inputName, inputFault);
    }
  } else {
    // libtiff closes the descriptor with the handle.
    // A 16-bit picture is read in bands: mapped, all of it would count.
    const char* mode = settings.outputDepth == 16 ? "rm" : "r";
    if (inputFd >= 0) tiffIn.reset(openTiffInput(inputFd, inputName, mode, attempt, tiffMessages));
    if (!tiffIn) {
      if (inputFd >= 0) close(inputFd);
      return console.skipFile(withName("Can't open TIFF input file: ", inputName), inputName,
                              inputFd >= 0 ? "not a TIFF file that can be read" : inputFault);
    }
  }

  // 2. Output.
  OutputInMaking out(job, tiffMessages);
  if (std::optional<FileOutcome> end = openOutput(out, outputFormat, job.outputName, console)) return end;

  // 3-4. Decoder and header. After a decoder error the file is skipped:
  // returning releases everything above, the temporary output included.
  JpegTranscoder jpeg(kRunTranscode, settings, conversion.rows(), console);
  JpegDecoder& decoder = jpeg.decoder();
  if (jpegInput && !jpeg.readHeader(jpegIn.get())) return skipAfterDecoderError(decoder);

  std::uint32_t width = 0;
  std::uint32_t height = 0;
  if (jpegInput) {
    j_decompress_ptr dinfo = &decoder.cinfo;
    if (std::optional<FileOutcome> end = refuseOverPixelLimit(dinfo->image_width, dinfo->image_height, settings,
                                                              inputName))
      return end;
    if (std::optional<FileOutcome> end = refuseInkJpeg(dinfo, inputName)) return end;
    noteGrayscaleAsColour(dinfo, settings, console);
    width = dinfo->image_width;
    height = dinfo->image_height;
    if (!jpeg.startDecoding()) return skipAfterDecoderError(decoder);
  } else {
    // Samples libtiff's readers would take for what they are not.
    if (std::string fault = sampleFormatFault(tiffIn.get()); !fault.empty())
      return FileOutcome::skipped(inputName, std::move(fault));
    // A file read again has had its note printed the first time.
    if (attempt == Attempt::Bands) noteOtherPages(tiffIn.get(), inputName, console);
    takeUnassociatedAlphaAsStored(tiffIn.get());
    TIFFGetField(tiffIn.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiffIn.get(), TIFFTAG_IMAGELENGTH, &height);
    if (std::optional<FileOutcome> end = refuseOverPixelLimit(width, height, settings, inputName)) return end;
    if (width == 0 || height == 0)
      return console.skipFile("Problem reading TIFF input file\n", inputName, "no picture size");
    if (attempt == Attempt::Bands && notesEightBitReading(settings.outputDepth))
      if (const std::string note = eightBitReadingNote(tiffIn.get(), inputName); !note.empty())
        console.message(MSG_PROGRESS, note);
  }
  // A TIFF of 16-bit samples is read and converted at 16 bits unless the
  // run asks for 8 (depth_rule.h), and written so unless the output is
  // 8-bit. One that cannot be read whole is read again at 8 bits, the way
  // that salvages a damaged picture. The front end's preview decides by the
  // same rule, so that it shows exactly what is written.
  const bool sixteenIn = attempt == Attempt::Bands && !jpegInput &&
                         convertsAtSixteenBits(settings.outputDepth, readsAtSixteenBits(tiffIn.get()));
  const bool deepOutput = outputFormat == FORMAT_TIFF || outputFormat == FORMAT_PNG;
  const bool sixteenOut = sixteenIn && deepOutput;
  // --depth 16 for a picture read at 8 bits: its samples widened to v * 257
  // and converted at 16 bits.
  const bool widenedOut = !sixteenIn && deepOutput && writesSixteenBits(settings.outputDepth, false);

  // 5. Output parameters.
  if (outputFormat == FORMAT_JPEG) {
    if (!jpeg.describeOutput(out.jpeg.get(), width, height)) return skipAfterEncoderError(jpeg.encoder());
  } else if (outputFormat == FORMAT_TIFF) {
    setTiffOutputTags(out.tiff.get(), width, height);
    setTiffOutputProfile(out.tiff.get(), inputHasIccProfile(jpegInput ? &decoder.cinfo : nullptr, tiffIn.get()),
                         settings);
    if (sixteenOut || widenedOut) setSixteenBitTiffOutputTags(out.tiff.get(), tiffIn.get());
  } else if (outputFormat == FORMAT_PNG) {
    if (std::optional<FileOutcome> end =
            startPngOutput(out, width, height, sixteenOut || widenedOut,
                           inputHasIccProfile(jpegInput ? &decoder.cinfo : nullptr, tiffIn.get()),
                           pngExifOfJpeg(jpegInput ? &decoder.cinfo : nullptr, conversion.rows()), job, settings,
                           console))
      return end;
  }
  // 13. Closing the input: the decoder had to live until the output was in
  // place, as the encoder copied its tables and markers.
  TiffRaster raster;
  const auto closeInput = [&]() -> std::optional<FileOutcome> {
    if (jpegInput) {
      if (!jpeg.finishDecoding()) return skipAfterDecoderError(decoder);
      jpegIn.reset();
    } else {
      raster.reset();
      tiffIn.reset();
    }
    return std::nullopt;
  };

  // 6-15 in bands, where they give the same result.
  if (attempt == Attempt::Bands) console.message(MSG_PROGRESS, "Opening input image...");
  if (attempt == Attempt::Bands && !sixteenIn) {
    BandsTaken taken = writeRowsInBands(jpeg, jpegIn.get(), tiffIn.get(), out, width, height, widenedOut, job,
                                        settings, conversion, console);
    if (taken.end) return std::move(taken.end);
    if (taken.bands == Bands::ReadWholeAgain) {
      againFd = dup(TIFFFileno(tiffIn.get()));
      return std::nullopt;
    }
    if (taken.bands == Bands::Written) {
      announceRowsWritten(width, console);
      return finishFile(*writtenOutput(out, outputFormat, jpeg.encoder(), false), closeInput, job, settings,
                        console);
    }
  }

  // A 16-bit picture in bands, straight from its strips or tiles. One whose
  // layout the band reading does not take is read whole below.
  if (sixteenIn && !settings.plainPipeline) {
    const int fd = TIFFFileno(tiffIn.get());
    const auto openAgain = [&]() -> TIFF* {
      const int again = dup(fd);
      if (again < 0) return nullptr;
      HeldTiffMessages said;  // already said when the file was opened
      const TiffMessageHold hold(tiffMessages, said);
      TIFF* tif = openTiff(again, inputName.c_str(), "rm", tiffMessages);
      if (tif == nullptr) close(again);
      return tif;
    };
    if (const std::unique_ptr<SixteenBitRowSource> rows = sixteenBitTiffRows(tiffIn.get(), openAgain)) {
      if (width > INT_MAX || !fitsInMemory(static_cast<std::uint64_t>(width) * rows->bandHeight(), 6 + 3))
        return console.skipFile("Can't allocate storage space for input TIFF file", inputName,
                                "too large to convert");
      if (std::optional<FileOutcome> end = finishSixteenBitFile(out, *rows, width, height, jpeg, tiffIn.get(), job,
                                                                settings, conversion, console, closeInput))
        return end;
      againFd = dup(fd);
      return std::nullopt;
    }
  }

  // 6-7. The whole picture is held from here on.
  if (jpegInput && !wholeImageFitsInMemory(width, height, kJpegBytesPerPixel)) {
    console.error(formatText("Image too large to convert in memory: %u x %u pixels\n", width, height));
    return FileOutcome::skipped(inputName, "too large to convert");
  }
  std::unique_ptr<std::uint16_t[]> sixteen;  // the 16-bit picture
  const auto closeInputAndPicture = [&]() -> std::optional<FileOutcome> {
    if (std::optional<FileOutcome> end = closeInput()) return end;
    sixteen.reset();
    return std::nullopt;
  };
  if (sixteenIn) {
    if (width > INT_MAX || height > INT_MAX || !wholeImageFitsInMemory(width, height, 6))
      return console.skipFile("Can't allocate storage space for input TIFF file", inputName, "too large to convert");
    sixteen.reset(new (std::nothrow) std::uint16_t[3 * static_cast<std::size_t>(width) * height]);
    if (!sixteen)
      return console.skipFile("Can't allocate storage space for input TIFF file", inputName, "out of memory");
    HeldTiffMessages held;
    bool read = false;
    {
      const TiffMessageHold hold(tiffMessages, held);
      read = readSixteenBitPicture(tiffIn.get(), width, height, sixteen.get());
    }
    if (!read) {
      againFd = dup(TIFFFileno(tiffIn.get()));
      return std::nullopt;
    }
    replay(held, &console);
    // Rows held in memory are always read: the file ends in there.
    SixteenBitPictureRows rows(sixteen.get(), width);
    return finishSixteenBitFile(out, rows, width, height, jpeg, tiffIn.get(), job, settings, conversion, console,
                                closeInputAndPicture)
        .value_or(FileOutcome::converted());
  }
  if (!jpegInput) {
    if (width > INT_MAX || height > INT_MAX || !wholeImageFitsInMemory(width, height, kTiffBytesPerPixel))
      return console.skipFile("Can't allocate storage space for input TIFF file", inputName, "too large to convert");
    raster.reset(static_cast<std::uint32_t*>(_TIFFmalloc(static_cast<tmsize_t>(width) * height * 4)));
    if (!raster)
      return console.skipFile("Can't allocate storage space for input TIFF file", inputName, "out of memory");
  }
  JSAMPARRAY inputRows = nullptr;
  if (jpegInput) {
    j_decompress_ptr dinfo = &decoder.cinfo;
    const JDIMENSION inputRowBytes = dinfo->output_width * static_cast<JDIMENSION>(dinfo->output_components);
    JDIMENSION rowsRead = 0;
    const bool decoded = decoderStep(decoder, [&] {
      inputRows = (*dinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(dinfo), JPOOL_IMAGE, inputRowBytes, height);
      rowsRead = readExactlyScanlines(dinfo, inputRows, 0);
    });
    if (!decoded) return skipAfterDecoderError(decoder);
    if (rowsRead < height)
      return console.skipFile("Problem reading JPEG input file\n", inputName, "fewer rows than the header gives");
  } else {
    // A damaged file is salvaged: what cannot be read is black, and said.
    TiffDamage unread;
    if (!tiffReaderBufferFitsInMemory(tiffIn.get()) ||
        !readTiffSalvagingAloud(tiffIn.get(), tiffMessages, width, height, raster.get(), unread))
      return console.skipFile("Problem reading TIFF input file\n", inputName, "the picture could not be read");
    if (unread.any()) damage = unread.counted() + " in the output";
  }

  if (widenedOut) {
    if (!wholeImageFitsInMemory(width, height, (jpegInput ? kJpegBytesPerPixel : kTiffBytesPerPixel) + 6))
      return console.skipFile("Can't allocate storage space for output image", inputName, "too large to convert");
    const std::size_t rowSamples = 3 * static_cast<std::size_t>(width);
    sixteen.reset(new (std::nothrow) std::uint16_t[rowSamples * height]);
    if (!sixteen) return console.skipFile("Can't allocate storage space for output image", inputName, "out of memory");
    for (std::uint32_t y = 0; y < height; ++y) {
      std::uint16_t* to = sixteen.get() + rowSamples * y;
      for (std::uint32_t x = 0; x < width; ++x) {
        const Rgb in = jpegInput ? JpegRowsSource{inputRows}(x, y) : TiffRasterSource{raster.get(), width, height}(x, y);
        to[3 * x] = static_cast<std::uint16_t>(in.r * 257);
        to[3 * x + 1] = static_cast<std::uint16_t>(in.g * 257);
        to[3 * x + 2] = static_cast<std::uint16_t>(in.b * 257);
      }
    }
    SixteenBitPictureRows rows(sixteen.get(), width);
    return finishSixteenBitFile(out, rows, width, height, jpeg, tiffIn.get(), job, settings, conversion, console,
                                closeInputAndPicture)
        .value_or(FileOutcome::converted());
  }

  // 8. Output image: one block of rows of 3W bytes. A JPEG takes its rows top
  // row first; BMP and TIFF keep the bottom row first in the block.
  const std::size_t rowBytes = 3 * static_cast<std::size_t>(width);
  std::unique_ptr<unsigned char[]> outputImage(new (std::nothrow) unsigned char[rowBytes * height]);
  std::vector<JSAMPROW> outputRows;  // top row first
  try {
    outputRows.resize(height);
  } catch (const std::bad_alloc&) {
    outputImage.reset();
  }
  if (!outputImage)
    return console.skipFile("Can't allocate storage space for output image", inputName, "out of memory");
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::size_t blockRow = outputFormat == FORMAT_JPEG ? y : height - 1 - y;
    outputRows[y] = outputImage.get() + blockRow * rowBytes;
  }

  // 9-10. Convert.
  console.progress("\nProcessing");
  if (!settings.plainPipeline)
    convertImageByRows(settings.workers, width, height, inputRows, raster.get(), outputRows.data(), conversion,
                       console);
  else if (jpegInput)
    convertImage(width, height, JpegRowsSource{inputRows}, outputRows.data(), conversion, console);
  else
    convertImage(width, height, TiffRasterSource{raster.get(), width, height}, outputRows.data(), conversion,
                 console);

  // 11-12. Encode.
  console.message(MSG_PROGRESS, "Saving output file...");
  bool bmpWritten = false;
  if (outputFormat == FORMAT_BMP) {
    std::string problem;
    bmpWritten =
        write24BitBmpFile(job.outputName.c_str(), width, height, outputImage.get(), 0, job.existing, &problem,
                          job.temporaries) == 1;
    if (!problem.empty()) console.out(problem);
  } else if (outputFormat == FORMAT_JPEG) {
    JpegEncoder& encoder = jpeg.encoder();
    j_compress_ptr cinfo = &encoder.cinfo;
    j_decompress_ptr dinfo = jpegInput ? &decoder.cinfo : nullptr;
    const std::vector<JpegMarker> markers =
        jpegOutputMarkers(dinfo, tiffHasIccProfile(tiffIn.get()), settings, conversion.rows());
    const bool encoded = encoderTry(encoder, [&] {
      startJpegOutput(dinfo, cinfo, settings.jpegQuality, markers, console);
      jpeg_write_scanlines(cinfo, outputRows.data(), height);
      jpeg_finish_compress(cinfo);
    });
    if (!encoded) return skipAfterEncoderError(encoder);
  } else if (outputFormat == FORMAT_PNG) {
    for (std::uint32_t y = 0; y < height && out.pngFault.empty(); ++y) out.pngFault = out.png.writeRow(outputRows[y]);
  } else {
    if (std::optional<FileOutcome> end =
            writeTiffRows(out.tiff.get(), width, height, outputRows.data(), out.rowsFailed, console))
      return end;
  }

  // 13-15.
  const auto closeInputAndImage = [&]() -> std::optional<FileOutcome> {
    if (std::optional<FileOutcome> end = closeInput()) return end;
    outputImage.reset();
    return std::nullopt;
  };
  return finishFile(*writtenOutput(out, outputFormat, jpeg.encoder(), bmpWritten), closeInputAndImage, job, settings,
                    console);
}

}  // namespace

FileOutcome convertFile(const FileJob& job, const PipelineSettings& settings, const ColorConversion& conversion,
                        const Console& console) {
  std::string damage;  // what could not be read of a damaged input
  const FileOutcome outcome = outcomeOf(job, [&]() -> FileOutcome {
    int againFd = -1;
    std::string inputFault;
    const int inputFd = openRegularInput(job.inputName, console, inputFault);
    // A PNG is known by its signature, whatever its name.
    if (inputFd >= 0 && hasPngSignature(inputFd)) return convertPngInput(job, settings, conversion, console, inputFd);
    if (std::optional<FileOutcome> end = convertFileOnce(job, settings, conversion, console, Attempt::Bands, inputFd,
                                                         inputFault, againFd, damage))
      return std::move(*end);
    // The first attempt is gone, its temporary output removed and nothing of
    // it printed; the input is read again from its start.
    if (againFd >= 0) lseek(againFd, 0, SEEK_SET);
    // The whole-image way has no attempt after it: it always ends the file.
    return convertFileOnce(job, settings, conversion, console, Attempt::WholeImageAgain, againFd, inputFault, againFd,
                           damage)
        .value_or(FileOutcome::converted());
  });
  // A salvaged picture is written, but the file counts as failed.
  if (outcome.result == FileResult::Converted && !damage.empty()) return FileOutcome::damaged(job.inputName, damage);
  return outcome;
}
