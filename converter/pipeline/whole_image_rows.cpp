// SPDX-License-Identifier: Apache-2.0
// The whole-image pipeline's conversion, done by rows on the pool's threads.
#include <atomic>
#include <vector>

#include "whole_image_rows.h"
#include "worker_pool.h"

std::string progressDots(std::uint32_t width) { return std::string((width + 99) / 100, '.'); }

namespace {

// Rows a thread claims at a time: few hand-overs, and a picture's last rows
// still spread over the threads.
constexpr std::uint32_t kRowsPerClaim = 16;

}  // namespace

void convertImageByRows(WorkerPool* workers, std::uint32_t width, std::uint32_t height, JSAMPARRAY jpegRows,
                        const std::uint32_t* tiffRaster, unsigned char* const* outputRows,
                        const ColorConversion& conversion, const Console& console) {
  // Nothing is printed while the column loop runs, so all its dots can go first.
  console.progress(progressDots(width));
  const PixelConverter& converter = conversion.rows();
  std::atomic<std::uint64_t> next{0};  // wide: each thread's last claim goes past the end
  shareWork(height >= 2 ? workers : nullptr, [&] {
    std::vector<unsigned char> rgb(jpegRows != nullptr ? 0 : 3 * static_cast<std::size_t>(width));
    for (std::uint64_t claim; (claim = next.fetch_add(kRowsPerClaim)) < height;) {
      const auto first = static_cast<std::uint32_t>(claim);
      const std::uint32_t last = height - first < kRowsPerClaim ? height : first + kRowsPerClaim;
      if (jpegRows != nullptr) {
        for (std::uint32_t y = first; y < last; ++y) converter.convertRow(jpegRows[y], outputRows[y], width);
        continue;
      }
      // The raster is bottom row first, one 32-bit R, G, B, A word per pixel.
      for (std::uint32_t y = first; y < last; ++y) {
        const std::uint32_t* word = tiffRaster + static_cast<std::size_t>(height - 1 - y) * width;
        for (std::uint32_t x = 0; x < width; ++x) {
          rgb[3 * x] = static_cast<unsigned char>(word[x]);
          rgb[3 * x + 1] = static_cast<unsigned char>(word[x] >> 8);
          rgb[3 * x + 2] = static_cast<unsigned char>(word[x] >> 16);
        }
        converter.convertRow(rgb.data(), outputRows[y], width);
      }
    }
  });
}
