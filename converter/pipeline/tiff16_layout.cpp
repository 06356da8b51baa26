// SPDX-License-Identifier: Apache-2.0
#include "tiff16_layout.h"

#include <sys/stat.h>

#include <cstring>

namespace tiff16 {

// The defaulted reads fill in the standard's value for an absent tag, such as 1 bit per sample.
// Photometric has none, hence the separate flag.
Layout layoutOf(TIFF* tif) {
  Layout l;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &l.format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planar);
  l.hasPhotometric = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric) == 1;
  return l;
}

void spread(const std::uint16_t* from, std::uint16_t* to, std::uint32_t count, const Layout& l, int plane) {
  if (plane >= 0) {
    // Writes one channel and leaves the other two alone: for plane 1, pixel 2 goes to to[7].
    for (std::uint32_t x = 0; x < count; ++x) to[3 * x + plane] = from[x];
  } else if (l.samples == 3) {
    std::memcpy(to, from, 3 * sizeof(std::uint16_t) * count);
  } else {
    for (std::uint32_t x = 0; x < count; ++x) to[3 * x] = to[3 * x + 1] = to[3 * x + 2] = from[x];
  }
}

bool chunksWithinFile(TIFF* tif) {
  struct stat st;
  if (fstat(TIFFFileno(tif), &st) != 0 || st.st_size <= 0) return false;
  const auto fileSize = static_cast<std::uint64_t>(st.st_size);
  const std::uint32_t chunks = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  for (std::uint32_t i = 0; i < chunks; ++i) {
    int broken = 0;
    const std::uint64_t offset = TIFFGetStrileOffsetWithErr(tif, i, &broken);
    const std::uint64_t bytes = TIFFGetStrileByteCountWithErr(tif, i, &broken);
    // Subtracting avoids an overflow that offset + bytes could have. In a file of 1000 bytes, a
    // chunk of 200 at offset 900 fails, as only 100 remain.
    if (broken != 0 || offset == 0 || bytes == 0 || offset > fileSize || bytes > fileSize - offset) return false;
  }
  return true;
}

}  // namespace tiff16
