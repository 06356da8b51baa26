// SPDX-License-Identifier: Apache-2.0
// The front end's preview, without the front end: the settings of a run made
// from the arguments a batch hands tinctora, the picture decoded the way the
// converter decodes it (or a reduced decode for a view that needs fewer
// pixels), and its rows converted with the converter's own row converter.
// Nothing here prints, reads standard input or ends the process: every fault
// comes back as a short message.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ColorConversion;  // settings.h of the pipeline
class WorkerPool;       // worker_pool.h of the pipeline

// Asked between rows; true abandons the work (a newer request has come).
using PreviewCancel = std::function<bool()>;

// A decoded picture: 3 bytes a pixel (R, G, B), rows top first, each row
// padded to a multiple of 4 bytes (the layout of an RGB888 QImage). A JPEG's
// pixels are turned or mirrored as its Exif orientation says, the way a photo
// viewer shows it (and shows tinctora's output, which keeps the tag); sizes
// are those of the picture so shown.
struct RgbPicture {
  std::uint32_t width = 0, height = 0;
  std::size_t stride = 0;
  std::uint32_t fullWidth = 0, fullHeight = 0;  // the file's own size, as shown
  bool scaled = false;                          // fewer pixels than the file holds
  bool draft = false;                           // the smallest decode, made first for a quick look
  bool fromExifThumbnail = false;               // the file's Exif thumbnail, not its picture
  int orientation = 1;                          // the Exif orientation applied (1: as stored)
  std::unique_ptr<unsigned char[]> pixels;
  // A picture converted at 16 bits (every pixel of a 16-bit TIFF or PNG in a
  // run whose depth rule reads it at 16 bits): its 16-bit samples, R, G, B,
  // rows of 3 * width samples top first, which the conversion takes instead
  // of `pixels`; `pixels` then hold their 8-bit codes, for the original view.
  std::unique_ptr<std::uint16_t[]> deep;

  const std::uint16_t* deepRow(std::uint32_t y) const { return deep.get() + 3 * static_cast<std::size_t>(width) * y; }

  unsigned char* row(std::uint32_t y) { return pixels.get() + y * stride; }
  const unsigned char* row(std::uint32_t y) const { return pixels.get() + y * stride; }
  // Allocates width x height pixels (uninitialised); false when they cannot be held.
  bool allocate(std::uint32_t w, std::uint32_t h);
};

// The row stride of a picture `width` pixels wide.
std::size_t rgbStride(std::uint32_t width);

// How a picture is decoded for a view.
struct DecodeTarget {
  std::uint32_t viewWidth = 0, viewHeight = 0;  // the area the picture is fitted into
  bool fullResolution = false;                  // every pixel, as tinctora reads them
  std::uint64_t maxPixels = 0;                  // tinctora's pixel limit (--max-pixels); 0: none
  // A JPEG of this many pixels or more is decoded at 1/8 however large the
  // view (when that is fewer pixels than the view wants): a large picture is
  // seen at once, the sharp one after. 0: no draft.
  std::uint64_t draftFromPixels = 0;
  // A JPEG's Exif thumbnail will do (a file list's small picture).
  bool thumbnail = false;
  // A JPEG that would get a draft (draftFromPixels) gives its Exif thumbnail
  // instead where it has one (marked as a draft): shown at once, before the
  // draft, whose decode takes a large file's whole entropy decoding.
  bool exifThumbnailFirst = false;
  // The run's --depth (0: not given, following the input): with it, every
  // pixel of a picture the run converts at 16 bits is read at 16 bits.
  int depth = 0;
};

// The size from which the front end shows a draft first: a smaller picture
// is decoded for the view in about the time a draft takes.
inline constexpr std::uint64_t kPreviewDraftPixels = 40'000'000;

// The JPEG DCT scale (numerator over 8) of a fit view: the smallest decode of
// a fullWidth x fullHeight picture that still covers the picture fitted into
// the view; 8 (full size) for a full-resolution target or an empty view.
int jpegScaleEighths(std::uint32_t fullWidth, std::uint32_t fullHeight, const DecodeTarget& target);
// The step of a reduced TIFF read (every n-th row and column) by the same rule.
std::uint32_t tiffReadStep(std::uint32_t fullWidth, std::uint32_t fullHeight, const DecodeTarget& target);

class OwnProfileConversions;  // the photos' own profiles, when the arguments ask for them

struct ConversionOutcome {
  std::shared_ptr<const ColorConversion> conversion;  // null when message is set
  // With --input-profile=embedded: the conversion of each photo's own
  // profile, built once per profile (see PreviewRenderer::prepare).
  std::shared_ptr<OwnProfileConversions> ownProfiles;
  int fancyUpsampling = 1;
  std::uint64_t maxPixels = 0;  // the run's pixel limit; 0: none
  int depth = 0;                // the run's --depth; 0: not given
  std::string message;
};

// Builds the colour conversion of a tinctora run with these arguments
// (without the program name; file arguments are ignored) exactly as tinctora
// does: its own argument parser and colour-space set-up, the parameter files
// read with its reader.
ConversionOutcome buildPreviewConversion(const std::vector<std::string>& arguments);

struct DecodeOutcome {
  std::shared_ptr<const RgbPicture> picture;  // null with a message, when gone or cancelled
  std::string message;                        // why the file cannot be shown
  bool missing = false;                       // no such file (any more)
  bool cancelled = false;
  std::string notice;  // with a picture: what is wrong with it (a damaged file's black parts)
};

// Decodes `path` for the target: at full resolution with the very calls of
// tinctora's file conversion (same pixels), else through libjpeg's DCT
// scaling or a reduced TIFF read. JPEG or TIFF by tinctora's name rule. A
// TIFF's pixels come as libtiff's RGBA reader gives them, as in tinctora
// (whose TIFF output is marked top-left). Every pixel of a 16-bit TIFF or
// PNG that the run's depth rule reads at 16 bits comes with its 16-bit
// samples too (RgbPicture::deep), as tinctora reads them.
DecodeOutcome decodePreviewPicture(const std::string& path, const DecodeTarget& target, int fancyUpsampling,
                                   const PreviewCancel& cancel = {});

// Converts every row of `source` into `destination` (rows of the same size,
// `destinationStride` bytes apart) on the calling thread and the free threads
// of `workers` (null: this thread alone). False when cancelled. A picture
// with 16-bit samples is converted at 16 bits, and shown by the 8-bit codes
// of the results, as tinctora's 8-bit outputs of it hold them.
bool convertPreviewPicture(const ColorConversion& conversion, const RgbPicture& source, unsigned char* destination,
                           std::size_t destinationStride, const PreviewCancel& cancel = {},
                           WorkerPool* workers = nullptr);

// The part of a picture that is converted: columns x to x + width, rows y to
// y + height (the colour conversion works pixel by pixel, so a part converts
// to exactly the pixels of the whole).
struct PixelRegion {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
};
// Converts `region` of `source` (which it must lie in) into `destination`,
// rows of region.width pixels `destinationStride` bytes apart, as
// convertPreviewPicture does.
bool convertPreviewRegion(const ColorConversion& conversion, const RgbPicture& source, const PixelRegion& region,
                          unsigned char* destination, std::size_t destinationStride, const PreviewCancel& cancel = {},
                          WorkerPool* workers = nullptr);

// The preview's memory: the conversion of the last argument list and the
// decoded picture of the last file, so that a slider step only rebuilds the
// conversion and converts again. Used from one thread at a time.
class PreviewRenderer {
 public:
  struct Prepared {
    std::shared_ptr<const RgbPicture> original;
    std::shared_ptr<const ColorConversion> conversion;
    std::string message;
    std::string notice;  // one line shown with the picture (see DecodeOutcome)
    bool missing = false;
    bool cancelled = false;
  };

  Prepared prepare(const std::string& path, const std::vector<std::string>& arguments, const DecodeTarget& target,
                   const PreviewCancel& cancel = {});
  // Forgets the decoded picture (the file is gone or no longer shown).
  void dropPicture() { picture_.reset(); }

 private:
  struct FileIdentity {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::timespec modified{};
    bool operator==(const FileIdentity& o) const {
      return path == o.path && device == o.device && inode == o.inode && size == o.size &&
             modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
  };

  // The conversion, keyed by the argument list and the identity of the
  // parameter files it names (an edited file is read again).
  std::vector<std::string> conversionKey_;
  ConversionOutcome conversion_;
  bool haveConversion_ = false;

  FileIdentity pictureFile_;
  int pictureScale_ = 0;  // JPEG eighths or TIFF step the picture was decoded with
  int pictureDepth_ = 0;  // the run's depth the picture was decoded for
  std::shared_ptr<const RgbPicture> picture_;
  std::string pictureNotice_;
};
