// SPDX-License-Identifier: Apache-2.0
// PNG files put together and taken apart chunk by chunk in memory, for the
// tests of the compressed image data and the row filters.
#pragma once

#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace png_chunks {

using Bytes = std::vector<unsigned char>;

inline void appendBigEndian(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(value >> shift));
}

inline void appendChunk(Bytes& png, const char* type, const unsigned char* data, std::size_t size) {
  appendBigEndian(png, static_cast<std::uint32_t>(size));
  const std::size_t typeAt = png.size();
  png.insert(png.end(), type, type + 4);
  if (size > 0) png.insert(png.end(), data, data + size);
  appendBigEndian(png, static_cast<std::uint32_t>(crc32(0, png.data() + typeAt, static_cast<uInt>(4 + size))));
}

// The signature and the header of a picture that is not interlaced.
inline Bytes pngStart(std::uint32_t width, std::uint32_t height, int bitDepth, int colourType) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes header;
  appendBigEndian(header, width);
  appendBigEndian(header, height);
  header.insert(header.end(), {static_cast<unsigned char>(bitDepth), static_cast<unsigned char>(colourType), 0, 0, 0});
  appendChunk(png, "IHDR", header.data(), header.size());
  return png;
}

// The data of every IDAT chunk of `png`, joined.
inline Bytes imageData(const Bytes& png) {
  Bytes joined;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t size = static_cast<std::uint32_t>(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
    if (std::memcmp(&png[at + 4], "IDAT", 4) == 0) {
      joined.insert(joined.end(), png.begin() + static_cast<std::ptrdiff_t>(at + 8),
                    png.begin() + static_cast<std::ptrdiff_t>(at + 8 + size));
    }
    at += 12 + size;
  }
  return joined;
}

struct MemoryInput {
  const Bytes* png;
  std::size_t at;
};

// The rows as libpng reads them with no transformation (16-bit samples big
// end first), joined; a message when libpng refuses the file.
inline std::string readRows(const Bytes& png, Bytes& rows) {
  png_structp read = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(read);
  MemoryInput input{&png, 0};
  if (setjmp(png_jmpbuf(read))) {
    png_destroy_read_struct(&read, &info, nullptr);
    return "libpng could not read the file";
  }
  png_set_read_fn(read, &input, [](png_structp p, png_bytep out, size_t size) {
    auto* in = static_cast<MemoryInput*>(png_get_io_ptr(p));
    if (size > in->png->size() - in->at) png_error(p, "the file ends early");
    std::memcpy(out, in->png->data() + in->at, size);
    in->at += size;
  });
  png_read_info(read, info);
  const std::size_t rowBytes = png_get_rowbytes(read, info);
  const std::uint32_t height = png_get_image_height(read, info);
  rows.assign(rowBytes * height, 0);
  for (std::uint32_t y = 0; y < height; ++y) png_read_row(read, rows.data() + y * rowBytes, nullptr);
  png_read_end(read, nullptr);
  png_destroy_read_struct(&read, &info, nullptr);
  return "";
}

}  // namespace png_chunks
