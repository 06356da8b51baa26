// SPDX-License-Identifier: Apache-2.0
// The whole-image conversion by rows on both cores.
#pragma once

#include <cstdint>
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <string>

#include <jpeglib.h>

#include "console.h"
#include "settings.h"

class WorkerPool;

// The dots the column loop writes: one at every hundredth column.
std::string progressDots(std::uint32_t width);

// The pixel loop of the whole-image order, done by rows on the calling
// thread and the free threads of `workers` (null: this thread alone):
// converts every pixel of the decoded input (JPEG rows, or else libtiff's
// bottom-up RGBA raster) into outputRows (top row first) and writes the
// progress dots the column loop writes. The same bytes as the column loop.
void convertImageByRows(WorkerPool* workers, std::uint32_t width, std::uint32_t height, JSAMPARRAY jpegRows,
                        const std::uint32_t* tiffRaster, unsigned char* const* outputRows,
                        const ColorConversion& conversion, const Console& console);
