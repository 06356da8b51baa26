// SPDX-License-Identifier: Apache-2.0
// PNG's row filters, one row at a time given the row above, so that the PNG
// sink can filter its rows band by band and hand them to its own compressor.
//
// A filtered row is the filter's type byte followed by the row's bytes as
// the filter turns them. The adaptive choice tries all five and keeps the
// one whose bytes, read as signed, have the least sum of absolute values;
// ties go to the lower type. libpng's writer chooses the same way when it is
// asked for all filters, so both give the same bytes.
#pragma once

#include <cstddef>
#include <vector>

enum class PngFilter : unsigned char { None = 0, Sub = 1, Up = 2, Average = 3, Paeth = 4 };

// Filters `row` (`rowBytes` bytes) with `filter` into `out` (1 + rowBytes
// bytes). `previous` is the row above, unfiltered; null for the first row,
// which PNG filters against a row of zeros. `pixelBytes`: the bytes of one
// pixel, 1 for pictures of fewer than 8 bits a pixel.
void filterPngRow(PngFilter filter, const unsigned char* row, const unsigned char* previous, std::size_t rowBytes,
                  std::size_t pixelBytes, unsigned char* out);

// The adaptive choice: `out` gets the chosen filter's row, which is returned.
// `scratch` is working room, kept by the caller from row to row.
PngFilter filterPngRowAdaptive(const unsigned char* row, const unsigned char* previous, std::size_t rowBytes,
                               std::size_t pixelBytes, unsigned char* out, std::vector<unsigned char>& scratch);
