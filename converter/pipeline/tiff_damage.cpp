// SPDX-License-Identifier: Apache-2.0
#include "tiff_damage.h"

#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

// Salvages a TIFF by reading it one strip or tile at a time through libtiff's RGBA reader,
// painting the ones that fail black and counting them. The chunk table works out the grid and
// checks the recorded offsets and byte counts against the file's size; the salvaging read accepts
// a chunk only when both that check and libtiff's own result are good. Messages are held
// meanwhile, and their number before and after a chunk shows whether libtiff has already spoken
// about it. A separate check words why samples that are not unsigned integers are refused.
constexpr std::uint32_t kBlack = 0xFF000000u;  // R, G, B 0, opaque

// How the RGBA reader, asked for the bottom row first, turns what it reads:
// upside down for the orientations that store the top row first, mirrored
// for those that store the right column first.
bool flipsVertically(std::uint16_t orientation) {
  return orientation == ORIENTATION_TOPLEFT || orientation == ORIENTATION_LEFTTOP ||
         orientation == ORIENTATION_TOPRIGHT || orientation == ORIENTATION_RIGHTTOP;
}
bool flipsHorizontally(std::uint16_t orientation) {
  return orientation == ORIENTATION_TOPRIGHT || orientation == ORIENTATION_RIGHTTOP ||
         orientation == ORIENTATION_BOTRIGHT || orientation == ORIENTATION_RIGHTBOT;
}

// Counts only the messages marked fromHolder. The caller compares two counts taken around one
// read, so what matters is whether the number grew.
std::size_t saidOnThisThread(const HeldTiffMessages& held) {
  const std::lock_guard<std::mutex> lock(held.mutex);
  return static_cast<std::size_t>(
      std::count_if(held.messages.begin(), held.messages.end(), [](const HeldTiffMessage& m) { return m.fromHolder; }));
}

std::string chunkName(bool tiled, std::uint32_t index) { return (tiled ? "Tile " : "Strip ") + std::to_string(index); }

}  // namespace

TiffChunkTable::TiffChunkTable(TIFF* tif, const TIFFRGBAImage& image) : tif_(tif), tiled_(TIFFIsTiled(tif) != 0) {
  const std::uint32_t width = image.width, height = image.height;
  if (tiled_) {
    // Both sizes stay 0 when the tags are absent, which leaves the grid empty below.
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &chunkWidth_);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &chunkLength_);
  } else {
    chunkWidth_ = width;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &chunkLength_);
    // The tag's default is the largest 32-bit number, meaning one strip for the whole picture, so
    // it is cut down to the height.
    chunkLength_ = std::min(chunkLength_, height);
  }
  // Leaves across_ and down_ at 0, so chunks() is 0 and the readers refuse the file; it also keeps
  // the divisions below from dividing by zero.
  if (chunkWidth_ == 0 || chunkLength_ == 0) return;
  // Rounded up, in 64 bits so that the sum cannot wrap: width 1000 with tiles of 256 gives 1255 /
  // 256 = 4 across, the last one holding 232 columns of picture.
  across_ = static_cast<std::uint32_t>((std::uint64_t{width} + chunkWidth_ - 1) / chunkWidth_);
  down_ = static_cast<std::uint32_t>((std::uint64_t{height} + chunkLength_ - 1) / chunkLength_);
  if (!image.isContig) {
    // The RGBA reader reads one plane of gray or three of colour, and the
    // alpha plane when it uses one.
    std::uint16_t extra = 0;
    // The tag hands back two values, so a place for the kinds must be passed although only the
    // number is used.
    std::uint16_t* kinds = nullptr;
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra, &kinds);
    // Four samples with one extra leave 3 colours, so 3 planes are checked, or 4 when alpha is
    // used. The test before the subtraction keeps it from wrapping when the file claims more
    // extras than samples.
    const std::uint32_t colours = image.samplesperpixel > extra ? image.samplesperpixel - extra : 1;
    planes_ = std::min<std::uint32_t>((colours >= 3 ? 3 : 1) + (image.alpha != 0 ? 1 : 0), image.samplesperpixel);
  }
  struct stat st {};
  // If this fails, fileSize_ stays 0 and brokenReason leaves out its check against the end of the
  // file.
  if (fstat(TIFFFileno(tif), &st) == 0) fileSize_ = static_cast<std::uint64_t>(st.st_size);
}

// Returns the first fault found, plane by plane. libtiff looks chunks up by pixel position, so the
// chunk coordinates are multiplied back into pixels.
std::string TiffChunkTable::brokenReason(std::uint32_t column, std::uint32_t row) const {
  for (std::uint32_t plane = 0; plane < planes_; ++plane) {
    const std::uint32_t index =
        tiled_ ? TIFFComputeTile(tif_, column * chunkWidth_, row * chunkLength_, 0, static_cast<std::uint16_t>(plane))
               : TIFFComputeStrip(tif_, row * chunkLength_, static_cast<std::uint16_t>(plane));
    const std::uint64_t offset = TIFFGetStrileOffset(tif_, index);
    const std::uint64_t count = TIFFGetStrileByteCount(tif_, index);
    const std::string name = chunkName(tiled_, index);
    if (offset == 0) return name + " has no data: its offset is 0";
    if (count == 0) return name + " has no data: its byte count is 0";
    // Compares with what is left after the offset, because offset + count could wrap. In a file of
    // 1000 bytes, 200 bytes at offset 900 fail, since only 100 are left.
    if (fileSize_ != 0 && (offset > fileSize_ || count > fileSize_ - offset))
      return name + " cannot be read: its data (" + std::to_string(count) + " bytes at offset " +
             std::to_string(offset) + ") lies past the end of the file (" + std::to_string(fileSize_) + " bytes)";
  }
  return {};
}

std::string TiffDamage::counted() const {
  const std::string kind = tiled ? (chunks == 1 ? "tile" : "tiles") : (chunks == 1 ? "strip" : "strips");
  return std::to_string(unreadable) + " of " + std::to_string(chunks) + " " + kind + " could not be read and " +
         (unreadable == 1 ? "is" : "are") + " black";
}

bool readTiffSalvaging(TIFF* tif, std::uint32_t width, std::uint32_t height, std::uint32_t* raster,
                       const HeldTiffMessages& held, TiffDamage& damage) {
  char reason[1024] = "";
  TIFFRGBAImage image{};
  // Stop on errors: the reader then says which strip or tile failed instead
  // of putting its stale buffer in the picture.
  if (!TIFFRGBAImageOK(tif, reason) || !TIFFRGBAImageBegin(&image, tif, 1, reason)) {
    TIFFErrorExtR(tif, TIFFFileName(tif), "%s", reason);
    return false;
  }
  // Declared only after the image has begun, so that each return from here on ends it.
  struct Ender {
    TIFFRGBAImage* image;
    ~Ender() { TIFFRGBAImageEnd(image); }
  } ender{&image};
  image.req_orientation = ORIENTATION_BOTLEFT;
  const TiffChunkTable table(tif, image);
  damage.tiled = table.tiled();
  damage.chunks = table.chunks();
  damage.unreadable = 0;
  // The caller's raster is sized for width x height; a picture of another size would be written
  // outside it.
  if (table.chunks() == 0 || image.width != width || image.height != height) {
    TIFFErrorExtR(tif, TIFFFileName(tif), "%s", "Sorry, can not read this picture's strips or tiles");
    return false;
  }
  const bool flipV = flipsVertically(image.orientation), flipH = flipsHorizontally(image.orientation);
  const std::uint32_t chunkWidth = table.chunkWidth(), chunkLength = table.chunkLength();
  std::vector<std::uint32_t> tile;
  // The reader packs its rows to the width asked for, so a tile cannot go straight into the wider
  // raster. A strip spans the full width and can.
  if (table.tiled()) tile.resize(static_cast<std::size_t>(chunkWidth) * chunkLength);

  for (std::uint32_t row = 0; row < table.chunks() / table.across(); ++row) {
    const std::uint32_t y0 = row * chunkLength;
    // The last row of chunks may be shorter. With height 100 and length 64, the second starts at
    // y0 64 and has 36 rows; flipped, it lands on raster row 100 - 64 - 36 = 0, the bottom of the
    // picture.
    const std::uint32_t rows = std::min(chunkLength, height - y0);
    // The raster rows these file rows land on (the reader turns them within the chunk).
    const std::uint32_t rasterRow = flipV ? height - y0 - rows : y0;
    for (std::uint32_t column = 0; column < table.across(); ++column) {
      const std::uint32_t x0 = column * chunkWidth;
      const std::uint32_t columns = std::min(chunkWidth, width - x0);
      // The same sum sideways; for strips it is 0 either way, as columns is then the whole width.
      const std::uint32_t rasterColumn = flipH ? width - x0 - columns : x0;
      image.row_offset = static_cast<int>(y0);
      image.col_offset = static_cast<int>(x0);
      const std::size_t before = saidOnThisThread(held);
      std::uint32_t* target = table.tiled() ? tile.data() : raster + static_cast<std::size_t>(rasterRow) * width;
      const bool read = TIFFRGBAImageGet(&image, target, columns, rows) != 0;
      // Asked even after a successful read, since libtiff can report success for a chunk whose
      // record is bad.
      const std::string broken = table.brokenReason(column, row);
      const bool ok = read && broken.empty();
      if (!ok) {
        ++damage.unreadable;
        // Said where libtiff is silent about it, so the file never fails without a word.
        if (saidOnThisThread(held) == before) {
          // Numbered as in the first plane: with 4 tiles across, column 1 of row 2 is tile 9.
          const std::uint32_t index = row * table.across() + column;
          const std::string text = broken.empty() ? chunkName(table.tiled(), index) + " could not be read" : broken;
          TIFFErrorExtR(tif, TIFFFileName(tif), "%s", text.c_str());
        }
      }
      // Black also covers whatever a failed strip read left in the raster. A strip that was read
      // well is already in place, so only tiles are copied, with rows of `columns` words rather
      // than chunkWidth.
      for (std::uint32_t r = 0; r < rows; ++r) {
        std::uint32_t* out = raster + static_cast<std::size_t>(rasterRow + r) * width + rasterColumn;
        if (!ok)
          std::fill(out, out + columns, kBlack);
        else if (table.tiled())
          std::copy_n(tile.data() + static_cast<std::size_t>(r) * columns, columns, out);
      }
    }
  }
  // True even when chunks were left black; the caller learns of those only from `damage`.
  return true;
}

bool readTiffSalvagingAloud(TIFF* tif, TiffMessages& messages, std::uint32_t width, std::uint32_t height,
                            std::uint32_t* raster, TiffDamage& damage) {
  // Held only to be counted: nothing else is said while the picture is read.
  HeldTiffMessages held;
  bool read = false;
  {
    // The hold ends with this block, before the replay, which happens whether or not the read
    // succeeded.
    const TiffMessageHold hold(messages, held);
    read = readTiffSalvaging(tif, width, height, raster, held, damage);
  }
  replay(held, messages.console);
  return read;
}

std::string sampleFormatFault(TIFF* tif) {
  std::uint16_t format = SAMPLEFORMAT_UINT, bits = 1;
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  // Also the answer for a file without the tag, whose default is unsigned integers.
  if (format == SAMPLEFORMAT_UINT) return {};
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  std::string kind;
  switch (format) {
    case SAMPLEFORMAT_INT:
      kind = "signed integers";
      break;
    case SAMPLEFORMAT_IEEEFP:
      kind = "floating-point numbers";
      break;
    case SAMPLEFORMAT_VOID:
      kind = "of no stated kind";
      break;
    case SAMPLEFORMAT_COMPLEXINT:
      kind = "complex integers";
      break;
    case SAMPLEFORMAT_COMPLEXIEEEFP:
      kind = "complex floating-point numbers";
      break;
    default:
      kind = "of an unknown kind";
  }
  // For 32-bit floats this begins "its 32-bit samples are floating-point numbers (SampleFormat
  // 3)".
  return "its " + std::to_string(bits) + "-bit samples are " + kind + " (SampleFormat " + std::to_string(format) +
         "); only unsigned integer samples can be converted";
}
