// SPDX-License-Identifier: Apache-2.0
// How a camera says a picture is to be shown: the Exif Orientation tag (IFD0,
// tag 0x0112). A viewer turns or mirrors the stored pixels by it; the
// converter keeps the tag as it is and leaves the pixels where they are.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "jpeg_markers.h"

// 1 (as stored) to 8, as the tag numbers them:
// 1 as stored, 2 mirrored left-right, 3 turned 180 degrees, 4 mirrored top-bottom,
// 5 mirrored along the main diagonal (transposed), 6 turned 90 degrees clockwise,
// 7 mirrored along the other diagonal, 8 turned 90 degrees anticlockwise.
using ExifOrientation = int;

// The orientation an Exif APP1 block's data ("Exif\0\0" and a TIFF structure)
// gives; 1 when it is not an Exif block, has no such tag, or any offset or
// value is out of place.
ExifOrientation exifOrientation(std::span<const std::uint8_t> app1);
// The orientation of the first Exif APP1 among a JPEG's markers that has one; 1 if none.
ExifOrientation jpegOrientation(const std::vector<JpegMarker>& markers);

// True where the picture is shown with its width and height swapped (5 to 8).
inline bool orientationSwapsSides(ExifOrientation o) { return o >= 5 && o <= 8; }

// Where the stored pixel (x, y) of a width x height picture is shown.
struct ShownPlace {
  std::uint32_t x, y;
};
ShownPlace orientedPlace(ExifOrientation o, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                         std::uint32_t height);
