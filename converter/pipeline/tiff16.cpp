// SPDX-License-Identifier: Apache-2.0
#include "tiff16.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "memory_budget.h"
#include "pipeline_tiff.h"
#include "tiff16_layout.h"
#include "worker_pool.h"

namespace {

using tiff16::Layout;
using tiff16::layoutOf;
using tiff16::planeOf;
using tiff16::samplesPerPlane;
using tiff16::spread;

// Rows a thread claims at a time.
constexpr std::uint32_t kRowsPerClaim = 16;

// Plane by plane on the outside, rows on the inside: within a plane the scanlines are asked for in
// rising order, which compressed strips need. A planar RGB picture takes three passes, each
// filling one channel of every pixel, so no row is complete before the last pass.
bool readStrips(TIFF* tif, std::uint32_t width, std::uint32_t height, std::uint16_t* rgb, const Layout& l) {
  const tmsize_t size = TIFFScanlineSize(tif);
  // Two bytes per sample: an RGB row of 1000 pixels needs 6000 bytes when contiguous and 2000 per
  // plane when planar. A shorter scanline would let spread read past what libtiff filled in.
  const std::size_t needed = 2 * static_cast<std::size_t>(width) * samplesPerPlane(l);
  if (size <= 0 || static_cast<std::size_t>(size) < needed) return false;
  // The added sample covers an odd byte count: 6001 bytes give 3001 samples, which is 6002 bytes.
  std::vector<std::uint16_t> line(static_cast<std::size_t>(size) / 2 + 1);
  const std::uint16_t planes = l.planar == PLANARCONFIG_SEPARATE ? l.samples : 1;
  for (std::uint16_t s = 0; s < planes; ++s)
    for (std::uint32_t y = 0; y < height; ++y) {
      if (TIFFReadScanline(tif, line.data(), y, s) < 0) return false;
      spread(line.data(), rgb + 3 * static_cast<std::size_t>(width) * y, width, l, planeOf(l, s));
    }
  return true;
}

bool readTiles(TIFF* tif, std::uint32_t width, std::uint32_t height, std::uint16_t* rgb, const Layout& l) {
  std::uint32_t tw = 0, th = 0;
  TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
  TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
  const tmsize_t size = TIFFTileSize(tif);
  const std::uint16_t perPixel = samplesPerPlane(l);
  // A tile width or length of zero would keep the loops below from advancing. The leading 2ull
  // makes the product 64 bits wide, and the memory check comes before the buffer is allocated from
  // a size the file dictates.
  if (tw == 0 || th == 0 || size <= 0 ||
      static_cast<std::uint64_t>(size) < 2ull * tw * th * perPixel || !fitsInMemory(static_cast<std::uint64_t>(size), 1))
    return false;
  std::vector<std::uint16_t> tile(static_cast<std::size_t>(size) / 2 + 1);
  const std::uint16_t planes = l.planar == PLANARCONFIG_SEPARATE ? l.samples : 1;
  for (std::uint16_t s = 0; s < planes; ++s)
    for (std::uint32_t y0 = 0; y0 < height; y0 += th)
      for (std::uint32_t x0 = 0; x0 < width; x0 += tw) {
        if (TIFFReadTile(tif, tile.data(), x0, y0, 0, s) < 0) return false;
        // Tiles at the right and bottom edges reach beyond the picture: with width 1000 and tiles
        // 256 wide, the tile at x0 = 768 gives only 232 columns. The row step inside the tile
        // stays tw all the same, as libtiff hands out tiles at full size.
        const std::uint32_t columns = std::min(tw, width - x0);
        const std::uint32_t rows = std::min(th, height - y0);
        for (std::uint32_t r = 0; r < rows; ++r)
          spread(tile.data() + static_cast<std::size_t>(r) * tw * perPixel,
                 rgb + 3 * (static_cast<std::size_t>(width) * (y0 + r) + x0), columns, l, planeOf(l, s));
      }
  return true;
}

// Compressions libtiff writes 16-bit samples with, when it was built with them.
bool writableCompression(std::uint16_t c) {
  switch (c) {
    case COMPRESSION_NONE:
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_PACKBITS:
    case COMPRESSION_ZSTD:
    case COMPRESSION_LZMA:
      return TIFFIsCODECConfigured(c) == 1;
    default:
      return false;
  }
}

}  // namespace

bool readsAtSixteenBits(TIFF* tif) {
  const Layout l = layoutOf(tif);
  // PhotometricInterpretation has no default in libtiff, so a file without it is refused rather
  // than taken for gray or RGB.
  if (l.bits != 16 || l.format != SAMPLEFORMAT_UINT || !l.hasPhotometric) return false;
  if (l.planar != PLANARCONFIG_CONTIG && l.planar != PLANARCONFIG_SEPARATE) return false;
  // Rows are taken as stored: a picture to be turned or mirrored keeps the
  // 8-bit reading, which does that.
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  // A file without the tag counts as top row first, so only a stored value other than 1 refuses
  // the picture.
  if (TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation) == 1 && orientation != ORIENTATION_TOPLEFT) return false;
  return (l.photometric == PHOTOMETRIC_RGB && l.samples == 3) ||
         (l.photometric == PHOTOMETRIC_MINISBLACK && l.samples == 1);
}

std::string eightBitReadingNote(TIFF* tif, const std::string& inputName) {
  const Layout l = layoutOf(tif);
  // Floating-point or signed 16-bit samples get no note either, since the format test returns
  // first.
  if (l.bits != 16 || l.format != SAMPLEFORMAT_UINT || readsAtSixteenBits(tif)) return {};
  return "Note: " + inputName + " has 16-bit samples in a layout the 16-bit reading does not take; it is read at 8 bits";
}

// The caller's width and height must be the picture's own, with room in `rgb` for all of it. After
// a false return the buffer may be partly filled.
bool readSixteenBitPicture(TIFF* tif, std::uint32_t width, std::uint32_t height, std::uint16_t* rgb) {
  if (!readsAtSixteenBits(tif) || !tiff16::chunksWithinFile(tif)) return false;
  const Layout l = layoutOf(tif);
  return TIFFIsTiled(tif) ? readTiles(tif, width, height, rgb, l) : readStrips(tif, width, height, rgb, l);
}

void convertSixteenBitPicture(WorkerPool* workers, const Converter16& converter, std::uint16_t* rgb,
                              std::uint32_t width, std::uint32_t height) {
  const std::size_t rowSamples = 3 * static_cast<std::size_t>(width);
  std::atomic<std::uint64_t> next{0};  // wide: each thread's last claim goes past the end
  shareWork(height >= 2 ? workers : nullptr, [&] {
    // Each fetch_add hands out a block no other thread gets, so the threads need no lock. With 40
    // rows the claims 0, 16 and 32 are converted, the last one cut to 8 rows, and a claim of 48 or
    // more ends a thread's loop.
    for (std::uint64_t claim; (claim = next.fetch_add(kRowsPerClaim)) < height;) {
      const std::uint64_t last = std::min<std::uint64_t>(height, claim + kRowsPerClaim);
      std::uint16_t* row = rgb + rowSamples * claim;
      converter.convertRow(row, row, width * (last - claim));
    }
  });
}

void setSixteenBitTiffOutputTags(TIFF* out, TIFF* in) {
  TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 16);
  if (in == nullptr) return;
  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(in, TIFFTAG_COMPRESSION, &compression);
  if (!writableCompression(compression)) compression = COMPRESSION_NONE;
  TIFFSetField(out, TIFFTAG_COMPRESSION, compression);
  std::uint16_t predictor = PREDICTOR_NONE;
  // The compression is set on `out` before this point because libtiff knows the Predictor tag only
  // once a codec that uses it is in place. Uncompressed and PackBits data have no predictor.
  if (compression != COMPRESSION_NONE && compression != COMPRESSION_PACKBITS &&
      TIFFGetField(in, TIFFTAG_PREDICTOR, &predictor) == 1 && predictor == PREDICTOR_HORIZONTAL)
    TIFFSetField(out, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  float x = 0, y = 0;
  std::uint16_t unit = RESUNIT_INCH;
  // Resolution is carried over only when both axes have one; a missing unit then reads as the inch
  // default.
  if (TIFFGetField(in, TIFFTAG_XRESOLUTION, &x) == 1 && TIFFGetField(in, TIFFTAG_YRESOLUTION, &y) == 1) {
    TIFFGetFieldDefaulted(in, TIFFTAG_RESOLUTIONUNIT, &unit);
    TIFFSetField(out, TIFFTAG_XRESOLUTION, x);
    TIFFSetField(out, TIFFTAG_YRESOLUTION, y);
    TIFFSetField(out, TIFFTAG_RESOLUTIONUNIT, unit);
  }
}
