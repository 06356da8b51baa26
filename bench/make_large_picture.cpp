// SPDX-License-Identifier: Apache-2.0
// Writes a photo-like picture of any size, row by row in little memory, for
// the memory and speed measurements of large pictures:
//
//   make_large_picture OUTPUT.jpg|OUTPUT.tif WIDTH HEIGHT
//
// A JPEG is baseline, quality 92, 4:2:0; a TIFF is 8-bit RGB, uncompressed,
// in strips of 16 rows. The content is smooth colour ramps with grain, which
// compresses about as a photograph does.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "photo_like_rows.h"
#include "picture_writers.h"

namespace {

bool writeJpegFile(const char* name, std::uint32_t width, std::uint32_t height, const RowPainter& paint) {
  std::FILE* out = std::fopen(name, "wb");
  if (!out) return false;
  writeJpeg(out, width, height, paint);
  return std::fclose(out) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s OUTPUT.jpg|OUTPUT.tif WIDTH HEIGHT\n", argv[0]);
    return 2;
  }
  const std::string name = argv[1];
  const long width = std::strtol(argv[2], nullptr, 10);
  const long height = std::strtol(argv[3], nullptr, 10);
  if (width <= 0 || height <= 0 || width > 65500 || height > 65500) {
    std::fprintf(stderr, "width and height: 1 to 65500\n");
    return 2;
  }
  const bool tiff = name.size() > 4 && name.compare(name.size() - 4, 4, ".tif") == 0;
  const auto w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
  const RowPainter paint = [&](std::uint32_t y, unsigned char* row) { drawPhotoLikeRow(row, w, h, y); };
  const bool ok = tiff ? writeRgbTiff(name.c_str(), w, h, paint) : writeJpegFile(name.c_str(), w, h, paint);
  if (!ok) std::fprintf(stderr, "could not write %s\n", name.c_str());
  return ok ? 0 : 1;
}
