// SPDX-License-Identifier: Apache-2.0
// The photo-like content the benchmarks measure on: smooth colour ramps with
// grain, which compresses about as a photograph does. Drawn row by row, so a
// picture of any size costs one row of memory.
#pragma once

#include <cstddef>
#include <cstdint>

// Row `y` of a `width` x `height` picture: 3 bytes a pixel, R, G, B.
inline void drawPhotoLikeRow(unsigned char* row, std::uint32_t width, std::uint32_t height, std::uint32_t y) {
  std::uint32_t noise = 2463534242u ^ y;
  for (std::uint32_t x = 0; x < width; ++x) {
    noise ^= noise << 13;
    noise ^= noise >> 17;
    noise ^= noise << 5;
    const int grain = static_cast<int>(noise % 9) - 4;
    const int base[3] = {static_cast<int>(255u * x / width), static_cast<int>(255u * y / height),
                         static_cast<int>(128 + 100 * ((x / 97 + y / 61) % 2))};
    for (int c = 0; c < 3; ++c) {
      const int v = base[c] + grain;
      row[3 * static_cast<std::size_t>(x) + c] = static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
  }
}
