// SPDX-License-Identifier: Apache-2.0
// How a TIFF of 16-bit samples stores its pixels, and how one stored row of
// a plane goes into the interleaved R, G, B rows the 16-bit conversion takes.
// Shared by the whole-picture reading and the reading in bands.
#pragma once

#include <cstdint>

#include <tiffio.h>

namespace tiff16 {

struct Layout {
  std::uint16_t bits = 1, format = SAMPLEFORMAT_UINT, samples = 1, planar = PLANARCONFIG_CONTIG, photometric = 0;
  bool hasPhotometric = false;
};

Layout layoutOf(TIFF* tif);

// Samples per pixel of the picture as the 16-bit reading stores it in one
// plane: all of them when contiguous, one when planar.
inline std::uint16_t samplesPerPlane(const Layout& l) { return l.planar == PLANARCONFIG_SEPARATE ? 1 : l.samples; }

// Planes to read: the samples of a planar picture, else one.
inline std::uint16_t planesOf(const Layout& l) { return l.planar == PLANARCONFIG_SEPARATE ? l.samples : 1; }

// Puts `count` pixels of one row of a plane (`plane` of a planar picture, or
// -1 for every sample of a contiguous one) into the interleaved picture.
void spread(const std::uint16_t* from, std::uint16_t* to, std::uint32_t count, const Layout& l, int plane);

// The plane index a read of sample `s` fills: -1 for contiguous samples and
// for gray (whose one sample goes into all three).
inline int planeOf(const Layout& l, std::uint16_t s) {
  return l.planar == PLANARCONFIG_SEPARATE && l.samples == 3 ? static_cast<int>(s) : -1;
}

// True when every strip or tile lies within the file. libtiff reads a chunk
// at offset 0 from the header, and may not notice one past the end: such a
// picture goes to the reading that salvages it.
bool chunksWithinFile(TIFF* tif);

}  // namespace tiff16
