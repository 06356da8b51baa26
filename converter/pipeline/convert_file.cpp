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
#include "tiff16.h"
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
void refuseOverPixelLimit(std::uint32_t width, std::uint32_t height, const PipelineSettings& settings,
                          const std::string& inputName) {
  std::string fault = pixelLimitFault(width, height, settings.maxPixels);
  if (!fault.empty()) throw FileSkipped{inputName, std::move(fault)};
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
TIFF* openTiffInput(int fd, const std::string& name, Attempt attempt, TiffMessages& messages) {
  if (attempt == Attempt::Bands) return openTiff(fd, name.c_str(), "r", messages);
  HeldTiffMessages held;
  TIFF* tif = nullptr;
  {
    const TiffMessageHold hold(messages, held);
    tif = openTiff(fd, name.c_str(), "r", messages);
  }
  if (tif == nullptr) replay(held, messages.console);
  return tif;
}

// What a file's output is while it is made: the temporary file and the
// writer of its format, with the writers' text held back for its place.
struct OutputInMaking {
  OutputInMaking(const FileJob& job, TiffMessages& tiffMessages)
      : file(job.outputName, job.existing, job.temporaries), tiffMessages(tiffMessages) {}
  OutputFile file;
  TiffMessages& tiffMessages;  // where libtiff speaks about the file
  FilePtr jpeg;
  TiffWriter tiff;
  std::optional<BmpSink> bmp;  // made when its rows come in bands
  PngWriter png;
  std::string pngFault;        // a PNG row that could not be written
  bool rowsFailed = false;     // a TIFF row libtiff could not write
  HeldTiffMessages heldTiff;   // libtiff's text while rows come in bands
  JpegMessages heldEncoder;    // a TIFF input's encoder's text, likewise
  const HeldTiffMessages* tiffText = nullptr;   // held text to show at the end
  const JpegMessages* encoderText = nullptr;
};

// Opens the output under a temporary name until it is complete. A BMP is
// created by its writer.
void openOutput(OutputInMaking& out, int outputFormat, const std::string& outputName, const Console& console) {
  if (outputFormat == FORMAT_JPEG) {
    if (out.file.create()) out.jpeg.reset(out.file.openStream("wb"));
    if (!out.jpeg) console.skipFile(withName("Can't open output file: ", outputName), outputName, systemReason(errno));
  } else if (outputFormat == FORMAT_TIFF) {
    if (!out.file.create() || !out.tiff.open(out.file.descriptor(), outputName.c_str(), out.tiffMessages))
      console.skipFile(withName("Can't open output file: ", outputName), outputName, systemReason(errno));
    out.file.releaseDescriptor();
  }
}

// Starts a PNG output of a JPEG or TIFF input: 8 or 16 bits, no alpha, the
// profile under the same rule as the other outputs.
void startPngOutput(OutputInMaking& out, std::uint32_t width, std::uint32_t height, bool sixteen,
                    bool inputHadProfile, const FileJob& job, const PipelineSettings& settings,
                    const Console& console) {
  PngOutputDescription description;
  description.width = width;
  description.height = height;
  description.bitDepth = sixteen ? 16 : 8;
  description.level = settings.pngLevel;
  description.filters = settings.pngFilters;
  description.iccProfile = pngOutputProfile(inputHadProfile, settings);
  if (const std::string fault = out.png.start(out.file, description, settings.workers); !fault.empty())
    console.skipFile(withName("Can't open output file: ", job.outputName), job.outputName, fault);
}

// Writes a 16-bit picture (3 * width samples a row, top row first) into a
// PNG output.
void writeSixteenBitPngRows(OutputInMaking& out, std::uint32_t width, std::uint32_t height, const std::uint16_t* rgb) {
  const std::size_t rowSamples = 3 * static_cast<std::size_t>(width);
  for (std::uint32_t y = 0; y < height && out.pngFault.empty(); ++y) out.pngFault = out.png.writeRow(rgb + rowSamples * y);
}

// The finished output of `outputFormat`, ready to be put in place.
std::unique_ptr<WrittenOutput> writtenOutput(OutputInMaking& out, int outputFormat, JpegEncoder& encoder,
                                             bool bmpWritten) {
  if (outputFormat == FORMAT_JPEG)
    return std::make_unique<WrittenJpeg>(encoder, std::move(out.jpeg), out.file, out.encoderText);
  if (outputFormat == FORMAT_TIFF) return std::make_unique<WrittenTiff>(out.tiff, out.file, out.rowsFailed, out.tiffText);
  if (outputFormat == FORMAT_PNG) return std::make_unique<WrittenPng>(out.png, out.file, out.pngFault);
  if (out.bmp) return std::make_unique<WrittenBmp>(*out.bmp);
  return std::make_unique<WrittenInPlace>(bmpWritten);
}

// How the rows of a file went in bands.
enum class Bands { NotTaken, Written, ReadWholeAgain };

// Makes the rows of a file in bands where that gives the same result as
// the whole-image order.
Bands writeRowsInBands(JpegTranscoder& jpeg, std::FILE* jpegIn, TIFF* tiffIn, OutputInMaking& out, std::uint32_t width,
                       std::uint32_t height, const FileJob& job, const PipelineSettings& settings,
                       const ColorConversion& conversion, const Console& console) {
  const int outputFormat = settings.outputFormat;
  if (!fitsInMemory(width, kBandBytesPerColumn)) return Bands::NotTaken;  // the whole image, when it fits
  if (tiffIn == nullptr) {
    j_decompress_ptr dinfo = &jpeg.decoder().cinfo;
    if (outputFormat == FORMAT_JPEG) {
      if (!jpegStreamingApplies(dinfo, jpegIn, settings, console)) return Bands::NotTaken;
      transcodeJpegInBands(jpeg, fileno(out.jpeg.get()), job, console);
      out.encoderText = &jpeg.encoderMessages();
      return Bands::Written;
    }
    if (!jpegRowsStreamable(dinfo, settings)) return Bands::NotTaken;
    if (outputFormat == FORMAT_TIFF) {
      setUpBandedTiffWriting(out.tiff.get(), 3 * static_cast<std::size_t>(width));
      TiffSink sink(out.tiff.get());
      decodeJpegInBands(jpeg, sink, &out.tiffMessages, &out.heldTiff, console);
      out.rowsFailed = sink.failed();
      out.tiffText = &out.heldTiff;
    } else if (outputFormat == FORMAT_PNG) {
      PngSink sink(out.png, out.png.descriptor());
      decodeJpegInBands(jpeg, sink, nullptr, nullptr, console);
      out.pngFault = sink.fault();
    } else {
      out.bmp.emplace(out.file, width, height);
      decodeJpegInBands(jpeg, *out.bmp, nullptr, nullptr, console);
    }
    return Bands::Written;
  }

  const bool plainRows = tiffStreamingApplies(tiffIn, settings);
  if (!plainRows && !tiffBandsMayApply(tiffIn, settings)) return Bands::NotTaken;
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
    if (outputFormat == FORMAT_JPEG) {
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
  const bool read = readTiffInBands(tiffIn, plainRows, out.tiffMessages, out.heldTiff, job, console, writeRows);
  return read ? Bands::Written : Bands::ReadWholeAgain;
}

// One attempt at convertFile. False when the file must be converted again
// the whole-image way; `againFd` is then a descriptor of the same input.
bool convertFileOnce(const FileJob& job, const PipelineSettings& settings, const ColorConversion& conversion,
                     const Console& console, Attempt attempt, int inputFd, const std::string& inputFault,
                     int& againFd, std::string& damage) {
  const bool jpegInput = job.inputFormat != FORMAT_TIFF;
  const int outputFormat = settings.outputFormat;
  if (outputFormat != FORMAT_JPEG && outputFormat != FORMAT_BMP && outputFormat != FORMAT_TIFF &&
      outputFormat != FORMAT_PNG)
    console.fail(formatText("Unknown output file format: %d", outputFormat));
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
      console.skipFile(withName("Can't open input file: ", inputName), inputName, inputFault);
    }
  } else {
    // libtiff closes the descriptor with the handle.
    if (inputFd >= 0) tiffIn.reset(openTiffInput(inputFd, inputName, attempt, tiffMessages));
    if (!tiffIn) {
      if (inputFd >= 0) close(inputFd);
      console.skipFile(withName("Can't open TIFF input file: ", inputName), inputName,
                       inputFd >= 0 ? "not a TIFF file that can be read" : inputFault);
    }
  }

  // 2. Output.
  OutputInMaking out(job, tiffMessages);
  openOutput(out, outputFormat, job.outputName, console);

  // 3-4. Decoder and header. After a decoder error the file is skipped:
  // returning releases everything above, the temporary output included.
  JpegTranscoder jpeg(kRunTranscode, settings, conversion.rows(), console);
  JpegDecoder& decoder = jpeg.decoder();
  if (jpegInput && !jpeg.readHeader(jpegIn.get())) skipAfterDecoderError(decoder);

  std::uint32_t width = 0;
  std::uint32_t height = 0;
  if (jpegInput) {
    j_decompress_ptr dinfo = &decoder.cinfo;
    refuseOverPixelLimit(dinfo->image_width, dinfo->image_height, settings, inputName);
    refuseInkJpeg(dinfo, inputName);
    noteGrayscaleAsColour(dinfo, settings, console);
    width = dinfo->image_width;
    height = dinfo->image_height;
    if (!jpeg.startDecoding()) skipAfterDecoderError(decoder);
  } else {
    // Samples libtiff's readers would take for what they are not.
    if (std::string fault = sampleFormatFault(tiffIn.get()); !fault.empty())
      throw FileSkipped{inputName, std::move(fault)};
    // A file read again has had its note printed the first time.
    if (attempt == Attempt::Bands) noteOtherPages(tiffIn.get(), inputName, console);
    takeUnassociatedAlphaAsStored(tiffIn.get());
    TIFFGetField(tiffIn.get(), TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiffIn.get(), TIFFTAG_IMAGELENGTH, &height);
    refuseOverPixelLimit(width, height, settings, inputName);
    if (width == 0 || height == 0) console.skipFile("Problem reading TIFF input file\n", inputName, "no picture size");
    if (attempt == Attempt::Bands && settings.outputDepth == 16)
      if (const std::string note = eightBitReadingNote(tiffIn.get(), inputName); !note.empty())
        console.message(MSG_PROGRESS, note);
  }
  // With --depth 16, a TIFF of 16-bit samples is read and converted at 16
  // bits, and written so unless the output is 8-bit. One that cannot be read
  // whole is read again at 8 bits, the way that salvages a damaged picture.
  // Without it, every picture is read at 8 bits as the front end's preview
  // reads it, so that the preview shows exactly what is written.
  const bool sixteenIn =
      attempt == Attempt::Bands && !jpegInput && settings.outputDepth == 16 && readsAtSixteenBits(tiffIn.get());
  const bool deepOutput = outputFormat == FORMAT_TIFF || outputFormat == FORMAT_PNG;
  const bool sixteenOut = sixteenIn && deepOutput;
  // --depth 16 for a picture read at 8 bits: its samples widened to v * 257
  // and converted at 16 bits.
  const bool widenedOut = !sixteenIn && deepOutput && settings.outputDepth == 16;

  // 5. Output parameters.
  if (outputFormat == FORMAT_JPEG) {
    jpeg.describeOutput(out.jpeg.get(), width, height);
  } else if (outputFormat == FORMAT_TIFF) {
    setTiffOutputTags(out.tiff.get(), width, height);
    setTiffOutputProfile(out.tiff.get(), inputHasIccProfile(jpegInput ? &decoder.cinfo : nullptr, tiffIn.get()),
                         settings);
    if (sixteenOut || widenedOut) setSixteenBitTiffOutputTags(out.tiff.get(), tiffIn.get());
  } else if (outputFormat == FORMAT_PNG) {
    startPngOutput(out, width, height, sixteenOut || widenedOut,
                   inputHasIccProfile(jpegInput ? &decoder.cinfo : nullptr, tiffIn.get()), job, settings, console);
  }
  // 13. Closing the input: the decoder had to live until the output was in
  // place, as the encoder copied its tables and markers.
  TiffRaster raster;
  const auto closeInput = [&] {
    if (jpegInput) {
      if (!jpeg.finishDecoding()) skipAfterDecoderError(decoder);
      jpegIn.reset();
    } else {
      raster.reset();
      tiffIn.reset();
    }
  };

  // 6-15 in bands, where they give the same result.
  if (attempt == Attempt::Bands) console.message(MSG_PROGRESS, "Opening input image...");
  if (attempt == Attempt::Bands && !sixteenIn && !widenedOut) {
    const Bands bands = writeRowsInBands(jpeg, jpegIn.get(), tiffIn.get(), out, width, height, job, settings, conversion, console);
    if (bands == Bands::ReadWholeAgain) {
      againFd = dup(TIFFFileno(tiffIn.get()));
      return false;
    }
    if (bands == Bands::Written) {
      announceRowsWritten(width, console);
      finishFile(*writtenOutput(out, outputFormat, jpeg.encoder(), false), closeInput, job, settings, console);
      return true;
    }
  }

  // 6-7. The whole picture is held from here on.
  if (jpegInput && !wholeImageFitsInMemory(width, height, kJpegBytesPerPixel)) {
    console.error(formatText("Image too large to convert in memory: %u x %u pixels\n", width, height));
    throw FileSkipped{inputName, "too large to convert"};
  }
  std::unique_ptr<std::uint16_t[]> sixteen;  // the 16-bit picture, converted in place
  if (sixteenIn) {
    if (width > INT_MAX || height > INT_MAX || !wholeImageFitsInMemory(width, height, sixteenOut ? 6 : 6 + 3))
      console.skipFile("Can't allocate storage space for input TIFF file", inputName, "too large to convert");
    sixteen.reset(new (std::nothrow) std::uint16_t[3 * static_cast<std::size_t>(width) * height]);
    if (!sixteen) console.skipFile("Can't allocate storage space for input TIFF file", inputName, "out of memory");
    HeldTiffMessages held;
    bool read = false;
    {
      const TiffMessageHold hold(tiffMessages, held);
      read = readSixteenBitPicture(tiffIn.get(), width, height, sixteen.get());
    }
    if (!read) {
      againFd = dup(TIFFFileno(tiffIn.get()));
      return false;
    }
    replay(held, &console);
    console.progress("\nProcessing");
    console.progress(progressDots(width));
    convertSixteenBitPicture(settings.workers, conversion.sixteen(), sixteen.get(), width, height);
    if (sixteenOut) {
      console.message(MSG_PROGRESS, "Saving output file...");
      if (outputFormat == FORMAT_PNG)
        writeSixteenBitPngRows(out, width, height, sixteen.get());
      else
        out.rowsFailed = !writeSixteenBitTiffRows(out.tiff.get(), width, height, sixteen.get());
      const auto closeInputAndPicture = [&] {
        closeInput();
        sixteen.reset();
      };
      finishFile(*writtenOutput(out, outputFormat, jpeg.encoder(), false), closeInputAndPicture, job, settings,
                 console);
      return true;
    }
  }
  if (!jpegInput && !sixteenIn) {
    if (width > INT_MAX || height > INT_MAX || !wholeImageFitsInMemory(width, height, kTiffBytesPerPixel))
      console.skipFile("Can't allocate storage space for input TIFF file", inputName, "too large to convert");
    raster.reset(static_cast<std::uint32_t*>(_TIFFmalloc(static_cast<tmsize_t>(width) * height * 4)));
    if (!raster) console.skipFile("Can't allocate storage space for input TIFF file", inputName, "out of memory");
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
    if (!decoded) skipAfterDecoderError(decoder);
    if (rowsRead < height)
      console.skipFile("Problem reading JPEG input file\n", inputName, "fewer rows than the header gives");
  } else if (!sixteenIn) {
    // A damaged file is salvaged: what cannot be read is black, and said.
    TiffDamage unread;
    if (!tiffReaderBufferFitsInMemory(tiffIn.get()) ||
        !readTiffSalvagingAloud(tiffIn.get(), tiffMessages, width, height, raster.get(), unread))
      console.skipFile("Problem reading TIFF input file\n", inputName, "the picture could not be read");
    if (unread.any()) damage = unread.counted() + " in the output";
  }

  if (widenedOut) {
    if (!wholeImageFitsInMemory(width, height, (jpegInput ? kJpegBytesPerPixel : kTiffBytesPerPixel) + 6))
      console.skipFile("Can't allocate storage space for output image", inputName, "too large to convert");
    const std::size_t rowSamples = 3 * static_cast<std::size_t>(width);
    sixteen.reset(new (std::nothrow) std::uint16_t[rowSamples * height]);
    if (!sixteen) console.skipFile("Can't allocate storage space for output image", inputName, "out of memory");
    for (std::uint32_t y = 0; y < height; ++y) {
      std::uint16_t* to = sixteen.get() + rowSamples * y;
      for (std::uint32_t x = 0; x < width; ++x) {
        const Rgb in = jpegInput ? JpegRowsSource{inputRows}(x, y) : TiffRasterSource{raster.get(), width, height}(x, y);
        to[3 * x] = static_cast<std::uint16_t>(in.r * 257);
        to[3 * x + 1] = static_cast<std::uint16_t>(in.g * 257);
        to[3 * x + 2] = static_cast<std::uint16_t>(in.b * 257);
      }
    }
    console.progress("\nProcessing");
    console.progress(progressDots(width));
    convertSixteenBitPicture(settings.workers, conversion.sixteen(), sixteen.get(), width, height);
    console.message(MSG_PROGRESS, "Saving output file...");
    if (outputFormat == FORMAT_PNG)
      writeSixteenBitPngRows(out, width, height, sixteen.get());
    else
      out.rowsFailed = !writeSixteenBitTiffRows(out.tiff.get(), width, height, sixteen.get());
    const auto closeInputAndPicture = [&] {
      closeInput();
      sixteen.reset();
    };
    finishFile(*writtenOutput(out, outputFormat, jpeg.encoder(), false), closeInputAndPicture, job, settings, console);
    return true;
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
  if (!outputImage) console.skipFile("Can't allocate storage space for output image", inputName, "out of memory");
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::size_t blockRow = outputFormat == FORMAT_JPEG ? y : height - 1 - y;
    outputRows[y] = outputImage.get() + blockRow * rowBytes;
  }

  // 9-10. Convert (a 16-bit picture is converted already: its codes are
  // taken to 8 bits).
  if (sixteenIn) {
    const std::uint16_t* from = sixteen.get();
    for (std::uint32_t y = 0; y < height; ++y, from += rowBytes)
      for (std::size_t i = 0; i < rowBytes; ++i) outputRows[y][i] = eightBitCode(from[i]);
    sixteen.reset();
  } else {
    console.progress("\nProcessing");
    if (!settings.plainPipeline)
      convertImageByRows(settings.workers, width, height, inputRows, raster.get(), outputRows.data(), conversion,
                         console);
    else if (jpegInput)
      convertImage(width, height, JpegRowsSource{inputRows}, outputRows.data(), conversion, console);
    else
      convertImage(width, height, TiffRasterSource{raster.get(), width, height}, outputRows.data(), conversion,
                   console);
  }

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
    encoderStep(encoder, [&] {
      startJpegOutput(dinfo, cinfo, settings.jpegQuality, markers, console);
      jpeg_write_scanlines(cinfo, outputRows.data(), height);
      jpeg_finish_compress(cinfo);
    });
  } else if (outputFormat == FORMAT_PNG) {
    for (std::uint32_t y = 0; y < height && out.pngFault.empty(); ++y) out.pngFault = out.png.writeRow(outputRows[y]);
  } else {
    out.rowsFailed = !writeTiffRows(out.tiff.get(), width, height, outputRows.data(), console);
  }

  // 13-15.
  const auto closeInputAndImage = [&] {
    closeInput();
    outputImage.reset();
  };
  finishFile(*writtenOutput(out, outputFormat, jpeg.encoder(), bmpWritten), closeInputAndImage, job, settings,
             console);
  return true;
}

}  // namespace

FileOutcome convertFile(const FileJob& job, const PipelineSettings& settings, const ColorConversion& conversion,
                        const Console& console) {
  std::string damage;  // what could not be read of a damaged input
  const FileOutcome outcome = outcomeOf(job, [&] {
    int againFd = -1;
    std::string inputFault;
    const int inputFd = openRegularInput(job.inputName, console, inputFault);
    // A PNG is known by its signature, whatever its name.
    if (inputFd >= 0 && hasPngSignature(inputFd)) {
      convertPngInput(job, settings, conversion, console, inputFd);
      return;
    }
    if (convertFileOnce(job, settings, conversion, console, Attempt::Bands, inputFd, inputFault, againFd, damage))
      return;
    // The first attempt is gone, its temporary output removed and nothing of
    // it printed; the input is read again from its start.
    if (againFd >= 0) lseek(againFd, 0, SEEK_SET);
    convertFileOnce(job, settings, conversion, console, Attempt::WholeImageAgain, againFd, inputFault, againFd,
                    damage);
  });
  // A salvaged picture is written, but the file counts as failed.
  if (outcome.result == FileResult::Converted && !damage.empty()) return FileOutcome::damaged(job.inputName, damage);
  return outcome;
}
