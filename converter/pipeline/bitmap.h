// Uncompressed 24-bit Windows BMP files.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes per stored BMP row of a 24-bit picture `width` pixels wide: 3 * width
// rounded up to a multiple of 4. Zero when it does not fit a 32-bit size.
std::uint32_t bmpRowStride(std::uint32_t width);

// Writes `data` (height rows of exactly 3 * width bytes, pixels red, green, blue)
// as a 24-bit BMP file. With flip == 0 the first source row is the bottom row of
// the picture; otherwise it is the top row. The file appears under `filename`
// only when it is complete. Problems are reported on standard output.
// Returns 1 when the whole file was written, 0 otherwise.
int write24BitBmpFile(const char* filename, unsigned width, unsigned height, const unsigned char* data, int flip);
