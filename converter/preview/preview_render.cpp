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
#include <optional>
#include <span>
#include <thread>

#include "depth_rule.h"
#include "exif_orientation.h"
#include "exif_thumbnail.h"
#include "file_names.h"
#include "input_conversions.h"
#include "input_checks.h"
#include "jpeg_picture_source.h"
#include "memory_budget.h"
#include "parse_arguments.h"
#include "picture_limits.h"
#include "png_picture_source.h"
#include "preview_picture_rows.h"
#include "settings.h"
#include "tiff16.h"
#include "tiff_picture_source.h"
#include "worker_pool.h"

namespace {

// An Exif thumbnail larger than this is no thumbnail to trust.
constexpr std::uint64_t kThumbnailMaxPixels = 1u << 20;

std::string baseName(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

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

// ---------------------------------------------------------------- JPEG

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
  JpegPictureSource source;
  if (!source.openInMemory(jpeg).empty() || !source.reduceBy(8).empty() || source.components() != 3) return nullptr;
  const PictureDescription& d = source.description();
  if (static_cast<std::uint64_t>(d.width) * d.height > kThumbnailMaxPixels) return nullptr;
  PictureRead read = readPicture(source, orientation, {});
  if (source.warned()) return nullptr;
  return std::move(read.picture);
}

DecodeOutcome decodeJpeg(int fd, const std::string& path, const DecodeTarget& target, int fancyUpsampling,
                         const PreviewCancel& cancel) {
  // The header as tinctora's file conversion reads it.
  JpegPictureSource source;
  if (std::string fault = source.open(fd, fancyUpsampling); !fault.empty()) return failure(path, fault);
  j_decompress_ptr dinfo = source.header();
  if (const std::optional<FileOutcome> refused = refuseInkJpeg(dinfo, path)) return failure(path, refused->reason);
  const ExifOrientation orientation = source.orientation();
  const bool swaps = orientationSwapsSides(orientation);
  const std::uint32_t storedWidth = source.description().storedWidth;
  const std::uint32_t storedHeight = source.description().storedHeight;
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
    std::shared_ptr<RgbPicture> small = exifThumbnailPicture(source.markers(), orientation);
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
  if (std::string fault = source.reduceBy(eighths); !fault.empty()) return failure(path, fault);
  PictureRead read = readPicture(source, orientation, cancel);
  if (read.cancelled) return DecodeOutcome{nullptr, {}, false, true, {}};
  if (!read.picture) return failure(path, read.fault);
  read.picture->fullWidth = fullWidth;
  read.picture->fullHeight = fullHeight;
  read.picture->scaled = eighths != 8;
  read.picture->draft = draft;
  read.picture->orientation = orientation;
  DecodeOutcome outcome;
  outcome.picture = std::move(read.picture);
  return outcome;
}

// ---------------------------------------------------------------- TIFF, PNG

// A picture read in steps (every step-th row and column), as the source
// handed it out.
DecodeOutcome steppedPicture(ReducibleSource& source, const std::string& path, std::uint32_t step,
                             const PreviewCancel& cancel) {
  PictureRead read = readPicture(source, 1, cancel);
  if (read.cancelled) return DecodeOutcome{nullptr, {}, false, true, {}};
  if (!read.picture) return failure(path, read.fault);
  read.picture->fullWidth = source.description().storedWidth;
  read.picture->fullHeight = source.description().storedHeight;
  read.picture->scaled = step > 1;
  DecodeOutcome outcome;
  outcome.picture = std::move(read.picture);
  return outcome;
}

// A TIFF's pixels come as libtiff's RGBA reader gives them; a damaged file
// is read whole as tinctora reads it, what cannot be read black, and the
// notice says so.
DecodeOutcome decodeTiff(int fd, const std::string& path, const DecodeTarget& target, const PreviewCancel& cancel) {
  TiffPictureSource source;
  if (std::string fault = source.open(fd, path); !fault.empty()) return failure(path, fault);
  const std::uint32_t width = source.description().storedWidth, height = source.description().storedHeight;
  if (width > INT_MAX || height > INT_MAX) return failure(path, "too large to show");
  if (std::string fault = pixelLimitFault(width, height, target.maxPixels); !fault.empty())
    return failure(path, fault);
  const std::uint32_t step = tiffReadStep(width, height, target);
  source.reduceBy(step, convertsAtSixteenBits(target.depth, source.description().sixteenBitSamples));
  DecodeOutcome outcome = steppedPicture(source, path, step, cancel);
  if (outcome.picture && source.damage().any()) outcome.notice = baseName(path) + ": damaged; " + source.damage().counted();
  return outcome;
}

// A PNG read as tinctora reads it, every `step`th pixel of every `step`th
// row kept (as the TIFF preview does).
DecodeOutcome decodePng(int fd, const std::string& path, const DecodeTarget& target, const PreviewCancel& cancel) {
  PngPictureSource source;
  if (std::string fault = source.open(fd, target.maxPixels); !fault.empty()) return failure(path, fault);
  const std::uint32_t width = source.description().storedWidth, height = source.description().storedHeight;
  if (width > INT_MAX || height > INT_MAX) return failure(path, "too large to show");
  const std::uint32_t step = tiffReadStep(width, height, target);
  const bool deep = convertsAtSixteenBits(target.depth, source.description().sixteenBitSamples);
  if (std::string fault = source.reduceBy(step, deep); !fault.empty()) return failure(path, fault);
  return steppedPicture(source, path, step, cancel);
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
  // A view of one pixel each way is covered by any step; past the larger
  // side every step reads the same single pixel.
  const std::uint32_t largest = std::max(fullWidth, fullHeight);
  while (step < largest && covers(step + 1)) ++step;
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
