// SPDX-License-Identifier: Apache-2.0
#include "preview_render.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cmath>
#include <mutex>
#include <new>
#include <span>
#include <thread>

#include "depth_rule.h"
#include "exif_orientation.h"
#include "exif_thumbnail.h"
#include "file_names.h"
#include "file_ptr.h"
#include "held_messages.h"
#include "input_conversions.h"
#include "input_checks.h"
#include "memory_budget.h"
#include "parse_arguments.h"
#include "picture_limits.h"
#include "pipeline_jpeg.h"
#include "pipeline_tiff.h"
#include "png_source.h"
#include "settings.h"
#include "tiff16.h"
#include "tiff_damage.h"
#include "tiff_rgba_source.h"
#include "worker_pool.h"

namespace {

constexpr std::uint32_t kRowsBetweenChecks = 16;
// An Exif thumbnail larger than this is no thumbnail to trust.
constexpr std::uint64_t kThumbnailMaxPixels = 1u << 20;

std::string baseName(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool cancelled(const PreviewCancel& cancel) { return cancel && cancel(); }

// ---------------------------------------------------------------- settings

struct EngineFault {
  std::string message;
};

// The colour engine's text is not wanted here and its fatal errors become a
// message. Each set-up gets its own, so set-ups on several threads run side
// by side.
class PreviewEngineMessages final : public EngineMessageHandler {
 public:
  void write(std::string_view) override {}
  [[noreturn]] void fatal(std::string_view message) override { throw EngineFault{std::string(message)}; }
};

// "\nError: Could not open x" reads "Could not open x" in the preview.
std::string engineMessageText(std::string text, const EngineSettings& settings) {
  text.erase(0, text.find_first_not_of("\n "));
  if (text.starts_with("Error: ")) text.erase(0, 7);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  std::vector<std::string> files;
  for (const std::string* name : {&settings.inParamFile, &settings.outParamFile})
    if (!name->empty() && text.find(*name) == std::string::npos) files.push_back(*name);
  if (files.size() == 1) return "Parameter file " + files[0] + ": " + text;
  if (files.size() == 2) return "Parameter files " + files[0] + ", " + files[1] + ": " + text;
  return text;
}

// ---------------------------------------------------------------- input

struct OpenedInput {
  int fd = -1;
  bool missing = false;
  std::string reason;
};

// Only a regular file is read (a FIFO would wait for a writer forever).
OpenedInput openRegularInput(const std::string& path) {
  OpenedInput input;
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    input.missing = errno == ENOENT || errno == ENOTDIR;
    input.reason = systemReason(errno);
    return input;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    input.reason = "not a regular file";
    return input;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  input.fd = fd;
  return input;
}

DecodeOutcome failure(const std::string& path, const std::string& reason) {
  DecodeOutcome outcome;
  outcome.message = baseName(path) + ": " + (reason.empty() ? "cannot be read" : reason);
  return outcome;
}

// The fitted size of a picture in the view (never enlarged).
void fittedSize(std::uint32_t fullWidth, std::uint32_t fullHeight, const DecodeTarget& target, std::uint64_t& fitWidth,
                std::uint64_t& fitHeight) {
  const std::uint64_t fw = fullWidth, fh = fullHeight, vw = target.viewWidth, vh = target.viewHeight;
  if (fw * vh <= fh * vw) {  // the height limits
    fitHeight = std::min(vh, fh);
    fitWidth = (fw * fitHeight + fh / 2) / fh;
  } else {
    fitWidth = std::min(vw, fw);
    fitHeight = (fh * fitWidth + fw / 2) / fw;
  }
}

bool wantsEveryPixel(std::uint32_t fullWidth, std::uint32_t fullHeight, const DecodeTarget& target) {
  return target.fullResolution || target.viewWidth == 0 || target.viewHeight == 0 || fullWidth == 0 ||
         fullHeight == 0;
}

void keepQuiet(j_common_ptr) {}

// ---------------------------------------------------------------- JPEG

// Puts one stored row of a storedWidth x storedHeight picture where the
// orientation shows it.
void placeStoredRow(RgbPicture& shown, ExifOrientation orientation, const unsigned char* row, std::uint32_t y,
                    std::uint32_t storedWidth, std::uint32_t storedHeight) {
  for (std::uint32_t x = 0; x < storedWidth; ++x) {
    const ShownPlace at = orientedPlace(orientation, x, y, storedWidth, storedHeight);
    unsigned char* out = shown.row(at.y) + 3 * static_cast<std::size_t>(at.x);
    const unsigned char* in = row + 3 * static_cast<std::size_t>(x);
    out[0] = in[0];
    out[1] = in[1];
    out[2] = in[2];
  }
}

// Whether a w x h picture has the shape of a W x H one, to within 3%.
bool sameShape(std::uint32_t w, std::uint32_t h, std::uint32_t W, std::uint32_t H) {
  const double a = static_cast<double>(w) * H, b = static_cast<double>(h) * W;
  return std::abs(a - b) <= 0.03 * std::max(a, b);
}

// The Exif thumbnail, shown the way the picture is; null when there is none
// or it cannot be decoded cleanly.
std::shared_ptr<RgbPicture> exifThumbnailPicture(const std::vector<JpegMarker>& markers, ExifOrientation orientation) {
  std::span<const std::uint8_t> jpeg;
  for (const JpegMarker& marker : markers)
    if (marker.code == JPEG_APP0 + 1 && jpeg.empty()) jpeg = exifThumbnailJpeg(marker.data);
  if (jpeg.empty()) return nullptr;
  JpegDecoder decoder;
  decoder.cinfo.err = jpeg_std_error(&decoder.trap.pub);
  decoder.trap.pub.error_exit = my_error_exit;
  decoder.trap.pub.output_message = keepQuiet;
  j_decompress_ptr dinfo = &decoder.cinfo;
  std::uint32_t width = 0, height = 0;
  if (!decoderStep(decoder, [&] {
        jpeg_create_decompress(dinfo);
        decoder.created = true;
        jpeg_mem_src(dinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
        jpeg_read_header(dinfo, TRUE);
        dinfo->out_color_space = JCS_RGB;
        jpeg_start_decompress(dinfo);
        width = dinfo->output_width;
        height = dinfo->output_height;
      }) ||
      dinfo->output_components != 3 || static_cast<std::uint64_t>(width) * height > kThumbnailMaxPixels) {
    return nullptr;
  }
  auto picture = std::make_shared<RgbPicture>();
  const bool swaps = orientationSwapsSides(orientation);
  std::vector<unsigned char> row(3 * static_cast<std::size_t>(width));
  if (!picture->allocate(swaps ? height : width, swaps ? width : height)) return nullptr;
  for (std::uint32_t y = 0; y < height; ++y) {
    JSAMPROW rows[1] = {row.data()};
    JDIMENSION read = 0;
    if (!decoderStep(decoder, [&] { read = jpeg_read_scanlines(dinfo, rows, 1); }) || read != 1 ||
        decoder.trap.pub.num_warnings != 0) {
      return nullptr;
    }
    placeStoredRow(*picture, orientation, row.data(), y, width, height);
  }
  return picture;
}

DecodeOutcome decodeJpeg(int fd, const std::string& path, const DecodeTarget& target, int fancyUpsampling,
                         const PreviewCancel& cancel) {
  FilePtr in(fdopen(fd, "rb"));
  if (!in) {
    close(fd);
    return failure(path, systemReason(errno));
  }
  JpegDecoder decoder;
  decoder.cinfo.err = jpeg_std_error(&decoder.trap.pub);
  decoder.trap.pub.error_exit = my_error_exit;
  decoder.trap.pub.output_message = keepQuiet;  // neither errors nor warnings are printed
  if (!decoderStep(decoder, [&] {
        jpeg_create_decompress(&decoder.cinfo);
        decoder.created = true;
        limitProgressiveScans(&decoder.cinfo, decoder.scanLimit);
      }))
    return failure(path, decoder.trap.errorText);

  // The header as tinctora's file conversion reads it; the Exif block is
  // kept as well, for the orientation (it changes no pixel).
  j_decompress_ptr dinfo = &decoder.cinfo;
  if (!decoderStep(decoder, [&] {
        jpeg_stdio_src(dinfo, in.get());
        jpeg_save_markers(dinfo, JPEG_APP0 + 1, 0xFFFF);
        jpeg_read_header(dinfo, TRUE);
        dinfo->do_fancy_upsampling = static_cast<boolean>(fancyUpsampling);
        dinfo->out_color_space = JCS_RGB;
      }))
    return failure(path, decoder.trap.errorText);
  if (const std::optional<FileOutcome> refused = refuseInkJpeg(dinfo, path)) return failure(path, refused->reason);
  const std::vector<JpegMarker> markers = savedMarkers(*dinfo);
  const ExifOrientation orientation = jpegOrientation(markers);
  const bool swaps = orientationSwapsSides(orientation);
  const std::uint32_t storedWidth = dinfo->image_width, storedHeight = dinfo->image_height;
  // Sizes as the picture is shown: a fit view fits the turned picture.
  const std::uint32_t fullWidth = swaps ? storedHeight : storedWidth;
  const std::uint32_t fullHeight = swaps ? storedWidth : storedHeight;
  if (std::string fault = pixelLimitFault(fullWidth, fullHeight, target.maxPixels); !fault.empty())
    return failure(path, fault);
  int eighths = jpegScaleEighths(fullWidth, fullHeight, target);
  const bool draft = target.draftFromPixels > 0 && eighths > 1 &&
                     std::uint64_t{fullWidth} * fullHeight >= target.draftFromPixels;
  const bool thumbnailFirst = draft && target.exifThumbnailFirst;
  if ((target.thumbnail && eighths < 8) || thumbnailFirst) {
    std::shared_ptr<RgbPicture> small = exifThumbnailPicture(markers, orientation);
    // Stretched over the whole view, a thumbnail of another shape (one with
    // black bands, say) would show a picture that is not there: the draft
    // comes first instead.
    if (small && !target.thumbnail && !sameShape(small->width, small->height, fullWidth, fullHeight)) small.reset();
    if (small) {
      small->fullWidth = fullWidth;
      small->fullHeight = fullHeight;
      small->scaled = true;
      small->draft = thumbnailFirst;
      small->fromExifThumbnail = true;
      small->orientation = orientation;
      DecodeOutcome outcome;
      outcome.picture = std::move(small);
      return outcome;
    }
  }
  if (draft) eighths = 1;
  if (eighths != 8) {  // libjpeg's DCT scaling
    dinfo->scale_num = static_cast<unsigned>(eighths);
    dinfo->scale_denom = 8;
  }
  if (!decoderStep(decoder, [&] { jpeg_calc_output_dimensions(dinfo); }))
    return failure(path, decoder.trap.errorText);
  const std::uint32_t width = dinfo->output_width, height = dinfo->output_height;
  auto picture = std::make_shared<RgbPicture>();
  if (!picture->allocate(swaps ? height : width, swaps ? width : height)) return failure(path, "too large to show");
  picture->fullWidth = fullWidth;
  picture->fullHeight = fullHeight;
  picture->scaled = eighths != 8;
  picture->draft = draft;
  picture->orientation = orientation;
  // Rows as stored go through a band and on to their shown place.
  std::vector<unsigned char> band;
  const std::size_t bandStride = 3 * static_cast<std::size_t>(width);
  if (orientation != 1) band.resize(bandStride * kRowsBetweenChecks);
  if (!decoderStep(decoder, [&] { jpeg_start_decompress(dinfo); })) return failure(path, decoder.trap.errorText);

  JSAMPROW rows[kRowsBetweenChecks];
  std::uint32_t done = 0;
  while (done < height) {
    if (cancelled(cancel)) return DecodeOutcome{nullptr, {}, false, true, {}};
    const std::uint32_t count = std::min(kRowsBetweenChecks, height - done);
    for (std::uint32_t r = 0; r < count; ++r)
      rows[r] = orientation == 1 ? picture->row(done + r) : band.data() + r * bandStride;
    // One scanline a call, as tinctora reads them.
    std::uint32_t read = 0;
    if (!decoderStep(decoder, [&] {
          while (read < count && jpeg_read_scanlines(dinfo, rows + read, 1) == 1) ++read;
        }))
      return failure(path, decoder.trap.errorText);
    for (std::uint32_t r = 0; orientation != 1 && r < read; ++r)
      placeStoredRow(*picture, orientation, rows[r], done + r, width, height);
    done += read;
    if (read < count) break;
  }
  if (done < height) return failure(path, "Problem reading JPEG input file");
  DecodeOutcome outcome;
  outcome.picture = std::move(picture);
  return outcome;
}

// ---------------------------------------------------------------- TIFF

// Reads through libtiff's RGBA reader in bands, as tinctora's band pipeline
// does; the rows of a reduced read are every step-th row and column. False
// (with nothing said) when the file must be read whole instead.
bool readTiffInBands(TIFF* tif, TiffMessages& messages, RgbPicture& picture, std::uint32_t step,
                     const PreviewCancel& cancel, bool& wasCancelled) {
  HeldTiffMessages held;
  const TiffMessageHold hold(messages, held);
  TiffRgbaSource source(tif, held);
  if (source.failed()) return false;
  std::vector<unsigned char> fullRow;
  if (step > 1) fullRow.resize(3 * static_cast<std::size_t>(picture.fullWidth));
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    if (y % kRowsBetweenChecks == 0 && cancelled(cancel)) {
      wasCancelled = true;
      return true;
    }
    unsigned char* target = step > 1 ? fullRow.data() : picture.row(y);
    JSAMPROW row = target;
    if (!source.read(&row, y * step, 1)) return false;
    if (step > 1) {
      unsigned char* out = picture.row(y);
      for (std::uint32_t x = 0; x < picture.width; ++x, out += 3) {
        const unsigned char* in = fullRow.data() + 3 * static_cast<std::size_t>(x) * step;
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
      }
    }
  }
  return true;
}

// The whole-image reader, as tinctora reads a file whose band reading failed:
// what cannot be read is black, and `notice` says so.
bool readTiffWhole(TIFF* tif, TiffMessages& messages, RgbPicture& picture, std::uint32_t step,
                   const std::string& path, std::string& notice) {
  const std::uint32_t width = picture.fullWidth, height = picture.fullHeight;
  if (!fitsInMemory(static_cast<std::uint64_t>(width) * height, 4) || !tiffReaderBufferFitsInMemory(tif))
    return false;
  TiffRaster raster(static_cast<std::uint32_t*>(_TIFFmalloc(static_cast<tmsize_t>(width) * height * 4)));
  if (!raster) return false;
  HeldTiffMessages held;
  TiffDamage damage;
  {
    const TiffMessageHold hold(messages, held);
    if (!readTiffSalvaging(tif, width, height, raster.get(), held, damage)) return false;
  }
  if (damage.any()) notice = baseName(path) + ": damaged; " + damage.counted();
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    const std::uint32_t* words = raster.get() + static_cast<std::size_t>(height - 1 - y * step) * width;
    unsigned char* out = picture.row(y);
    for (std::uint32_t x = 0; x < picture.width; ++x, out += 3) {
      const std::uint32_t word = words[static_cast<std::size_t>(x) * step];
      out[0] = static_cast<unsigned char>(word);
      out[1] = static_cast<unsigned char>(word >> 8);
      out[2] = static_cast<unsigned char>(word >> 16);
    }
  }
  return true;
}

// Gives `picture` (allocated, every pixel) room for its 16-bit samples.
bool allocateDeep(RgbPicture& picture) {
  if (!fitsInMemory(static_cast<std::uint64_t>(picture.width) * picture.height, 6)) return false;
  picture.deep.reset(new (std::nothrow) std::uint16_t[3 * static_cast<std::size_t>(picture.width) * picture.height]);
  return picture.deep != nullptr;
}

// The original view of a picture read at 16 bits: the 8-bit codes of its
// samples.
void showDeepSamples(RgbPicture& picture) {
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    const std::uint16_t* from = picture.deepRow(y);
    unsigned char* to = picture.row(y);
    for (std::size_t i = 0; i < 3 * static_cast<std::size_t>(picture.width); ++i) to[i] = eightBitCode(from[i]);
  }
}

// Every pixel of a TIFF that the run converts at 16 bits, read as tinctora
// reads it into the picture's 16-bit samples (allocated). False when it
// cannot be read so: tinctora then reads it again whole at 8 bits,
// salvaging what it can, and so does the preview.
bool readTiffDeep(TIFF* tif, TiffMessages& messages, RgbPicture& picture) {
  HeldTiffMessages held;
  const TiffMessageHold hold(messages, held);
  if (!readSixteenBitPicture(tif, picture.width, picture.height, picture.deep.get())) {
    picture.deep.reset();
    return false;
  }
  showDeepSamples(picture);
  return true;
}

// libtiff (4.5) refuses every uncompressed tile of a file it reads rather
// than maps when the tile's size is not a multiple of 1024 bytes ("Invalid
// tile byte count"): its read buffer is rounded up to that.
bool unmappedReadRefusesTiles(TIFF* tif) {
  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  return TIFFIsTiled(tif) && compression == COMPRESSION_NONE && TIFFTileSize64(tif) % 1024 != 0;
}

// Read, not memory-mapped: a mapped file's pages count as the process's
// memory, all of a large TIFF's once a reduced read has passed over them.
// Mapped only where libtiff cannot read the file otherwise, as tinctora maps
// it. Takes `fd` over: closed on failure.
// What libtiff says about the file goes to `messages`, which shows nothing.
TIFF* openPreviewTiff(int fd, const std::string& path, TiffMessages& messages) {
  int spare = dup(fd);
  TIFF* tif = openTiff(fd, path.c_str(), "rm", messages);
  if (tif == nullptr) {
    close(fd);
  } else if (spare >= 0 && unmappedReadRefusesTiles(tif)) {
    TIFFClose(tif);  // closes fd
    lseek(spare, 0, SEEK_SET);
    tif = openTiff(spare, path.c_str(), "r", messages);
    if (tif == nullptr) close(spare);
    spare = -1;  // taken over
  }
  if (spare >= 0) close(spare);
  return tif;
}

DecodeOutcome decodeTiff(int fd, const std::string& path, const DecodeTarget& target, const PreviewCancel& cancel) {
  // Each handle speaks to its own handlers: previews on several threads
  // read their TIFFs side by side.
  TiffMessages messages;  // outlives both handles
  const int againFd = dup(fd);
  TiffReader tif(openPreviewTiff(fd, path, messages));
  if (!tif) {
    if (againFd >= 0) close(againFd);
    return failure(path, "not a TIFF file that can be read");
  }
  if (std::string fault = sampleFormatFault(tif.get()); !fault.empty()) {
    if (againFd >= 0) close(againFd);
    return failure(path, fault);
  }
  takeUnassociatedAlphaAsStored(tif.get());
  std::uint32_t width = 0, height = 0;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
  if (width == 0 || height == 0 || width > INT_MAX || height > INT_MAX) {
    if (againFd >= 0) close(againFd);
    return failure(path, width == 0 || height == 0 ? "no picture size" : "too large to show");
  }
  if (std::string fault = pixelLimitFault(width, height, target.maxPixels); !fault.empty()) {
    if (againFd >= 0) close(againFd);
    return failure(path, fault);
  }
  const std::uint32_t step = tiffReadStep(width, height, target);
  auto picture = std::make_shared<RgbPicture>();
  if (!picture->allocate((width + step - 1) / step, (height + step - 1) / step)) {
    if (againFd >= 0) close(againFd);
    return failure(path, "too large to show");
  }
  picture->fullWidth = width;
  picture->fullHeight = height;
  picture->scaled = step > 1;

  bool wasCancelled = false;
  std::string notice;
  bool read = false;
  if (step == 1 && convertsAtSixteenBits(target.depth, readsAtSixteenBits(tif.get()))) {
    // tinctora skips a picture it cannot hold at 16 bits.
    if (!allocateDeep(*picture)) {
      if (againFd >= 0) close(againFd);
      return failure(path, "too large to show");
    }
    read = readTiffDeep(tif.get(), messages, *picture);
    wasCancelled = read && cancelled(cancel);
  } else {
    read = readTiffInBands(tif.get(), messages, *picture, step, cancel, wasCancelled);
  }
  tif.reset();
  if (wasCancelled) {
    if (againFd >= 0) close(againFd);
    return DecodeOutcome{nullptr, {}, false, true, {}};
  }
  if (!read && againFd >= 0) {  // from the start, the whole-image way
    lseek(againFd, 0, SEEK_SET);
    TiffReader again(openPreviewTiff(againFd, path, messages));
    if (again) {
      takeUnassociatedAlphaAsStored(again.get());
      read = readTiffWhole(again.get(), messages, *picture, step, path, notice);
    }
  } else if (againFd >= 0) {
    close(againFd);
  }
  if (!read) return failure(path, "Problem reading TIFF input file");
  DecodeOutcome outcome;
  outcome.picture = std::move(picture);
  outcome.notice = std::move(notice);
  return outcome;
}

// A PNG read as tinctora reads it at 8 bits, every `step`th pixel of every
// `step`th row kept (as the TIFF preview does).
DecodeOutcome decodePng(int fd, const std::string& path, const DecodeTarget& target, const PreviewCancel& cancel) {
  FilePtr in(fdopen(fd, "rb"));
  if (!in) {
    close(fd);
    return failure(path, systemReason(errno));
  }
  PngReader reader;
  if (std::string fault = reader.open(in.get(), target.maxPixels); !fault.empty()) return failure(path, fault);
  const std::uint32_t width = reader.picture().width, height = reader.picture().height;
  if (width > INT_MAX || height > INT_MAX) return failure(path, "too large to show");
  const std::uint32_t step = tiffReadStep(width, height, target);
  const bool deep = step == 1 && convertsAtSixteenBits(target.depth, reader.picture().bitDepth == 16);
  if (std::string fault = reader.startRows(deep, false); !fault.empty()) return failure(path, fault);
  auto picture = std::make_shared<RgbPicture>();
  if (!picture->allocate((width + step - 1) / step, (height + step - 1) / step)) return failure(path, "too large to show");
  picture->fullWidth = width;
  picture->fullHeight = height;
  picture->scaled = step > 1;
  if (deep) {  // every pixel at 16 bits, as tinctora reads it
    if (!allocateDeep(*picture)) return failure(path, "too large to show");
    for (std::uint32_t y = 0; y < height; ++y) {
      if (y % kRowsBetweenChecks == 0 && cancelled(cancel)) return DecodeOutcome{nullptr, {}, false, true, {}};
      unsigned char* row = reinterpret_cast<unsigned char*>(picture->deep.get() + 3 * static_cast<std::size_t>(width) * y);
      if (std::string fault = reader.readRows(&row, 1); !fault.empty()) return failure(path, fault);
    }
    showDeepSamples(*picture);
    DecodeOutcome outcome;
    outcome.picture = std::move(picture);
    return outcome;
  }
  std::vector<unsigned char> fullRow(3 * static_cast<std::size_t>(width));
  for (std::uint32_t y = 0; y < height; ++y) {
    if (y % kRowsBetweenChecks == 0 && cancelled(cancel)) return DecodeOutcome{nullptr, {}, false, true, {}};
    const bool kept = y % step == 0;
    unsigned char* row = kept && step == 1 ? picture->row(y) : fullRow.data();
    if (std::string fault = reader.readRows(&row, 1); !fault.empty()) return failure(path, fault);
    if (kept && step > 1) {
      unsigned char* out = picture->row(y / step);
      for (std::uint32_t x = 0; x < picture->width; ++x, out += 3)
        std::memcpy(out, fullRow.data() + 3 * static_cast<std::size_t>(x) * step, 3);
    }
  }
  DecodeOutcome outcome;
  outcome.picture = std::move(picture);
  return outcome;
}

std::vector<std::string> conversionKeyOf(const std::vector<std::string>& arguments) {
  std::vector<std::string> key = arguments;
  // A parameter file that changed on disk is read again.
  for (const std::string& arg : arguments) {
    if (arg.size() < 3 || (arg[0] != '-' && arg[0] != '/')) continue;
    const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(arg[1])));
    if (letter != 'i' && letter != 'o') continue;
    struct stat st;
    if (stat(arg.c_str() + 2, &st) != 0) {
      key.push_back("-");
      continue;
    }
    key.push_back(std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) +
                  ":" + std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec));
  }
  return key;
}

}  // namespace

std::size_t rgbStride(std::uint32_t width) { return (3 * static_cast<std::size_t>(width) + 3) & ~std::size_t{3}; }

bool RgbPicture::allocate(std::uint32_t w, std::uint32_t h) {
  if (w == 0 || h == 0 || !fitsInMemory(static_cast<std::uint64_t>(rgbStride(w)) * h, 1)) return false;
  pixels.reset(new (std::nothrow) unsigned char[rgbStride(w) * h]);
  if (!pixels) return false;
  width = w;
  height = h;
  stride = rgbStride(w);
  return true;
}

int jpegScaleEighths(std::uint32_t fullWidth, std::uint32_t fullHeight, const DecodeTarget& target) {
  if (wantsEveryPixel(fullWidth, fullHeight, target)) return 8;
  std::uint64_t fitWidth = 0, fitHeight = 0;
  fittedSize(fullWidth, fullHeight, target, fitWidth, fitHeight);
  for (int m = 1; m < 8; ++m) {
    // libjpeg's output size for scale m/8: the size times m/8, rounded up.
    const std::uint64_t w = (static_cast<std::uint64_t>(fullWidth) * m + 7) / 8;
    const std::uint64_t h = (static_cast<std::uint64_t>(fullHeight) * m + 7) / 8;
    if (w >= fitWidth && h >= fitHeight) return m;
  }
  return 8;
}

std::uint32_t tiffReadStep(std::uint32_t fullWidth, std::uint32_t fullHeight, const DecodeTarget& target) {
  if (wantsEveryPixel(fullWidth, fullHeight, target)) return 1;
  std::uint64_t fitWidth = 0, fitHeight = 0;
  fittedSize(fullWidth, fullHeight, target, fitWidth, fitHeight);
  fitWidth = std::max<std::uint64_t>(fitWidth, 1);
  fitHeight = std::max<std::uint64_t>(fitHeight, 1);
  std::uint32_t step = static_cast<std::uint32_t>(std::max<std::uint64_t>(1, fullWidth / fitWidth));
  const auto covers = [&](std::uint64_t n) {
    return (fullWidth + n - 1) / n >= fitWidth && (fullHeight + n - 1) / n >= fitHeight;
  };
  while (step > 1 && !covers(step)) --step;
  while (covers(step + 1)) ++step;
  return step;
}

// The run's conversion and the cache of the photos' own profiles built on
// it, kept alive together for as long as a prepared picture uses either.
class OwnProfileConversions {
 public:
  explicit OwnProfileConversions(std::shared_ptr<const ColorConversion> run)
      : run_(std::move(run)), cache_(*run_, true) {}
  InputConversions& cache() { return cache_; }

 private:
  std::shared_ptr<const ColorConversion> run_;
  InputConversions cache_;
};

ConversionOutcome buildPreviewConversion(const std::vector<std::string>& arguments) {
  ConversionOutcome outcome;
  // Warnings are the batch's to show; file lists are never read here.
  const ParsedArguments parsed = parseArguments(arguments);
  if (!parsed.fault.empty()) {
    outcome.message = parsed.fault;
    return outcome;
  }
  if (parsed.screen != Screen::None) {
    outcome.message = "These arguments make tinctora show a screen, not convert a picture";
    return outcome;
  }
  const RunOptions& options = parsed.options;
  if (options.pixelTestMode) {
    outcome.message = "These arguments make tinctora convert one colour (-p), not a picture";
    return outcome;
  }
  if (options.outputFormat < FORMAT_JPEG || options.outputFormat > FORMAT_PNG) {
    outcome.message = "Unknown output format " + std::to_string(options.outputFormat) +
                      " (use -a0 for JPEG, -a1 for BMP, -a2 for TIFF or -a3 for PNG)";
    return outcome;
  }
  outcome.fancyUpsampling = options.fancyUpsampling;
  outcome.maxPixels = options.maxPixels;
  outcome.depth = options.outputDepth;
  const EngineSettings settings = engineSettingsFromOptions(options);
  ColorSpace in, out;
  try {
    PreviewEngineMessages messages;
    setUpParameters(settings, messages, in, out);
    outcome.conversion = std::make_shared<const ColorConversion>(in, out, options.pushFactor);
    if (options.ownInputProfiles) outcome.ownProfiles = std::make_shared<OwnProfileConversions>(outcome.conversion);
  } catch (const EngineFault& fault) {
    outcome.message = engineMessageText(fault.message, settings);
  } catch (const std::bad_alloc&) {
    outcome.message = "Out of memory";
  }
  return outcome;
}

DecodeOutcome decodePreviewPicture(const std::string& path, const DecodeTarget& target, int fancyUpsampling,
                                   const PreviewCancel& cancel) {
  const OpenedInput input = openRegularInput(path);
  if (input.fd < 0) {
    if (!input.missing) return failure(path, input.reason);
    DecodeOutcome gone;
    gone.missing = true;
    return gone;
  }
  try {
    if (hasPngSignature(input.fd)) return decodePng(input.fd, path, target, cancel);
    if (hasTiffName(path)) return decodeTiff(input.fd, path, target, cancel);
    return decodeJpeg(input.fd, path, target, fancyUpsampling, cancel);
  } catch (const std::bad_alloc&) {
    return failure(path, "out of memory");
  }
}

bool convertPreviewPicture(const ColorConversion& conversion, const RgbPicture& source, unsigned char* destination,
                           std::size_t destinationStride, const PreviewCancel& cancel, WorkerPool* workers) {
  return convertPreviewRegion(conversion, source, PixelRegion{0, 0, source.width, source.height}, destination,
                              destinationStride, cancel, workers);
}

bool convertPreviewRegion(const ColorConversion& conversion, const RgbPicture& source, const PixelRegion& region,
                          unsigned char* destination, std::size_t destinationStride, const PreviewCancel& cancel,
                          WorkerPool* workers) {
  // Threads claim kRowsBetweenChecks rows at a time; only the calling thread
  // asks whether to stop (the question is its owner's), the others see its
  // answer at their next claim.
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> next{0};  // wide: each thread's last claim goes past the end
  const std::thread::id caller = std::this_thread::get_id();
  const bool share = region.height / 2 >= kRowsBetweenChecks;
  shareWork(share ? workers : nullptr, [&] {
    const bool asks = std::this_thread::get_id() == caller;
    // A 16-bit picture's row, converted at 16 bits before its 8-bit codes are shown.
    std::vector<std::uint16_t> deepRow(source.deep ? 3 * static_cast<std::size_t>(region.width) : 0);
    for (std::uint64_t claim; (claim = next.fetch_add(kRowsBetweenChecks)) < region.height;) {
      if (asks && cancelled(cancel)) stop = true;
      if (stop) return;
      const auto first = static_cast<std::uint32_t>(claim);
      const std::uint32_t end = region.height - first < kRowsBetweenChecks ? region.height : first + kRowsBetweenChecks;
      for (std::uint32_t y = first; y < end; ++y) {
        unsigned char* to = destination + y * destinationStride;
        if (source.deep) {
          conversion.sixteen().convertRow(source.deepRow(region.y + y) + std::size_t(region.x) * 3, deepRow.data(),
                                          region.width);
          for (std::size_t i = 0; i < deepRow.size(); ++i) to[i] = eightBitCode(deepRow[i]);
        } else {
          conversion.rows().convertRow(source.row(region.y + y) + std::size_t(region.x) * 3, to, region.width);
        }
      }
    }
  });
  return !stop;
}

PreviewRenderer::Prepared PreviewRenderer::prepare(const std::string& path, const std::vector<std::string>& arguments,
                                                   const DecodeTarget& target, const PreviewCancel& cancel) {
  Prepared prepared;
  std::vector<std::string> key = conversionKeyOf(arguments);
  if (!haveConversion_ || key != conversionKey_) {
    conversion_ = buildPreviewConversion(arguments);
    conversionKey_ = std::move(key);
    haveConversion_ = true;
  }
  if (!conversion_.message.empty()) {
    prepared.message = conversion_.message;
    return prepared;
  }
  prepared.conversion = conversion_.conversion;
  if (conversion_.ownProfiles) {
    // As the batch chooses it: the photo's own profile, else the run's space.
    const FileJob job{path, {}, hasTiffName(path) ? FORMAT_TIFF : FORMAT_JPEG};
    const InputConversions::Choice choice = conversion_.ownProfiles->cache().forFile(job);
    if (choice.conversion == nullptr) {
      prepared.conversion.reset();
      prepared.message = baseName(path) + ": " + choice.fault;
      return prepared;
    }
    prepared.conversion = std::shared_ptr<const ColorConversion>(conversion_.ownProfiles, choice.conversion);
  }

  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    dropPicture();
    if (errno == ENOENT || errno == ENOTDIR) {
      prepared.missing = true;
      return prepared;
    }
    prepared.message = decodePreviewPicture(path, target, conversion_.fancyUpsampling, cancel).message;
    return prepared;
  }
  const FileIdentity identity{path, st.st_dev, st.st_ino, st.st_size, st.st_mtim};
  DecodeTarget limited = target;  // the picture tinctora would refuse is not shown either
  limited.maxPixels = conversion_.maxPixels;
  limited.depth = conversion_.depth;  // and is read at the depth tinctora reads it
  const bool tiff = hasTiffName(path) || hasPngName(path);  // a PNG is shown in steps as a TIFF is
  const auto scaleOf = [&](const RgbPicture& p) {
    return tiff ? static_cast<int>(tiffReadStep(p.fullWidth, p.fullHeight, target))
                : jpegScaleEighths(p.fullWidth, p.fullHeight, target);
  };
  // A draft is wanted only while nothing sharper is at hand; a draft at hand
  // does not do for a sharp request, nor an Exif thumbnail for a draft.
  const bool cacheServes =
      picture_ && identity == pictureFile_ && pictureDepth_ == limited.depth &&
      (picture_->fromExifThumbnail ? target.exifThumbnailFirst && target.draftFromPixels > 0
                                   : (picture_->draft ? target.draftFromPixels > 0 : scaleOf(*picture_) == pictureScale_));
  if (cacheServes) {
    std::string fault = pixelLimitFault(picture_->fullWidth, picture_->fullHeight, limited.maxPixels);
    if (!fault.empty()) {
      prepared.message = baseName(path) + ": " + fault;
    } else {
      prepared.original = picture_;
      prepared.notice = pictureNotice_;
    }
    return prepared;
  }
  picture_.reset();  // the old picture goes before the new one is decoded
  pictureNotice_.clear();
  DecodeOutcome decoded = decodePreviewPicture(path, limited, conversion_.fancyUpsampling, cancel);
  prepared.message = std::move(decoded.message);
  prepared.missing = decoded.missing;
  prepared.cancelled = decoded.cancelled;
  if (decoded.picture) {
    picture_ = decoded.picture;
    pictureNotice_ = decoded.notice;
    prepared.notice = decoded.notice;
    pictureFile_ = identity;
    pictureScale_ = picture_->draft ? 1 : scaleOf(*picture_);  // the scale it was decoded with
    pictureDepth_ = limited.depth;
    prepared.original = picture_;
  }
  return prepared;
}
