// SPDX-License-Identifier: Apache-2.0
// The whole-image pipeline's conversion, done by rows on both cores.
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "pipeline_fast.h"

std::string progressDots(std::uint32_t width) { return std::string((width + 99) / 100, '.'); }

namespace {

// Runs work(first, last) over [0, count) on two threads, or on this one when
// a second cannot be had.
template <typename Work>
void onBothCores(std::uint32_t count, const Work& work) {
  const std::uint32_t half = count / 2;
  std::thread helper;
  if (count >= 2 && std::thread::hardware_concurrency() != 1) {
    try {
      helper = std::thread([&] { work(half, count); });
    } catch (const std::system_error&) {
    }
  }
  if (helper.joinable()) {
    work(0, half);
    helper.join();
  } else {
    work(0, count);
  }
}

}  // namespace

void convertImageByRows(std::uint32_t width, std::uint32_t height, JSAMPARRAY jpegRows,
                        const std::uint32_t* tiffRaster, unsigned char* const* outputRows,
                        const ColorConversion& conversion, const Console& console) {
  // Nothing is printed while the column loop runs, so all its dots can go first.
  console.progress(progressDots(width));
  const PixelConverter& converter = conversion.rows();
  onBothCores(height, [&](std::uint32_t first, std::uint32_t last) {
    if (jpegRows != nullptr) {
      for (std::uint32_t y = first; y < last; ++y) converter.convertRow(jpegRows[y], outputRows[y], width);
      return;
    }
    // The raster is bottom row first, one 32-bit R, G, B, A word per pixel.
    std::vector<unsigned char> rgb(3 * static_cast<std::size_t>(width));
    for (std::uint32_t y = first; y < last; ++y) {
      const std::uint32_t* word = tiffRaster + static_cast<std::size_t>(height - 1 - y) * width;
      for (std::uint32_t x = 0; x < width; ++x) {
        rgb[3 * x] = static_cast<unsigned char>(word[x]);
        rgb[3 * x + 1] = static_cast<unsigned char>(word[x] >> 8);
        rgb[3 * x + 2] = static_cast<unsigned char>(word[x] >> 16);
      }
      converter.convertRow(rgb.data(), outputRows[y], width);
    }
  });
}

