#include "bitmap.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "file_ptr.h"
#include "output_file.h"

namespace {

constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint32_t kPixelDataOffset = kFileHeaderSize + kInfoHeaderSize;

void put16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

void put32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

std::uint32_t bmpRowStride(std::uint32_t width) {
  const std::uint64_t stride = (3ull * width + 3) & ~std::uint64_t{3};
  return stride > std::numeric_limits<std::uint32_t>::max() ? 0 : static_cast<std::uint32_t>(stride);
}

int write24BitBmpFile(const char* filename, unsigned width, unsigned height, const unsigned char* data, int flip) {
  // The headers hold 32-bit sizes and signed 32-bit dimensions: a picture whose
  // file would not fit them cannot be written as a correct BMP.
  const std::uint64_t stride = bmpRowStride(width);
  const std::uint64_t imageSize = stride * height;
  if (stride == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu ||
      imageSize + kPixelDataOffset > std::numeric_limits<std::uint32_t>::max()) {
    std::printf("Image too large for a BMP file\n");
    std::fflush(stdout);
    return 0;
  }
  const std::size_t rowBytes = 3 * static_cast<std::size_t>(width);

  unsigned char fileHeader[kFileHeaderSize] = {};
  fileHeader[0] = 'B';
  fileHeader[1] = 'M';
  put32(fileHeader + 2, static_cast<std::uint32_t>(kPixelDataOffset + imageSize));
  put16(fileHeader + 6, 0);
  put16(fileHeader + 8, 0);
  put32(fileHeader + 10, kPixelDataOffset);

  unsigned char infoHeader[kInfoHeaderSize] = {};
  put32(infoHeader + 0, kInfoHeaderSize);
  put32(infoHeader + 4, width);
  put32(infoHeader + 8, height);  // positive: bottom row first
  put16(infoHeader + 12, 1);      // planes
  put16(infoHeader + 14, 24);     // bits per pixel
  put32(infoHeader + 16, 0);      // no compression
  put32(infoHeader + 20, static_cast<std::uint32_t>(imageSize));
  // Resolution, colours used and important colours stay 0.

  OutputFile out(filename);
  FilePtr file(out.create() ? out.openStream("wb") : nullptr);
  if (!file) {
    std::printf("Error opening file %s\n", filename);
    std::fflush(stdout);
    return 0;
  }
  if (std::fwrite(fileHeader, 1, kFileHeaderSize, file.get()) != kFileHeaderSize) {
    std::printf("Error writing bitmap file header\n");
    std::fflush(stdout);
    return 0;
  }
  if (std::fwrite(infoHeader, 1, kInfoHeaderSize, file.get()) != kInfoHeaderSize) {
    std::printf("Error writing bitmap info header\n");
    std::fflush(stdout);
    return 0;
  }

  std::unique_ptr<unsigned char[]> pixels(new (std::nothrow) unsigned char[imageSize]());
  if (!pixels && imageSize > 0) {
    std::printf("Error allocating memory \n");
    std::fflush(stdout);
    return 0;
  }
  for (std::uint64_t i = 0; i < height; ++i) {
    const std::uint64_t sourceRow = flip ? height - 1 - i : i;
    const unsigned char* src = data + sourceRow * rowBytes;
    unsigned char* dst = pixels.get() + i * stride;
    for (std::size_t x = 0; x < width; ++x, src += 3, dst += 3) {
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
    }
  }
  // A full disk may show only when the buffered data is flushed at close.
  const bool written = std::fwrite(pixels.get(), 1, imageSize, file.get()) == imageSize;
  const bool closed = std::fclose(file.release()) == 0;
  if (!written || !closed) {
    std::printf("Error writing bitmap data\n");
    std::fflush(stdout);
    return 0;
  }
  if (!out.commit()) {
    std::printf("Error opening file %s\n", filename);
    std::fflush(stdout);
    return 0;
  }
  return 1;
}
