// SPDX-License-Identifier: Apache-2.0
// Fuzzes what an output's metadata is made from: the Exif thumbnail's
// structure and picture, and the input's ICC markers.
//
// Input: a JPEG file (its APPn and COM segments up to the first scan are
// used) or, when it does not begin with SOI, one APP1 block as it stands.
// A block that is not converted must come back byte for byte; a converted one
// must still fit in one marker.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "exif_thumbnail.h"
#include "icc_markers.h"
#include "jpeg_markers.h"

namespace {

std::vector<JpegMarker> segments(const std::uint8_t* data, std::size_t size) {
  std::vector<JpegMarker> markers;
  std::size_t at = 2;
  while (at + 4 <= size && data[at] == 0xFF) {
    const int code = data[at + 1];
    const std::size_t length = (std::size_t{data[at + 2]} << 8) | data[at + 3];
    if (code == 0xDA || length < 2 || at + 2 + length > size) break;
    if ((code >= 0xE0 && code <= 0xEF) || code == 0xFE) {
      markers.push_back({code, std::vector<std::uint8_t>(data + at + 4, data + at + 2 + length)});
    }
    at += 2 + length;
  }
  return markers;
}

void invert(std::uint8_t* rgb, std::size_t pixels) {
  for (std::size_t i = 0; i < pixels * 3; ++i) rgb[i] = static_cast<std::uint8_t>(255 - rgb[i]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<JpegMarker> markers;
  if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8) {
    markers = segments(data, size);
  } else {
    // No marker holds more than this; the rest of a larger input is not looked at.
    const std::size_t length = size < kJpegMarkerMaxData ? size : kJpegMarkerMaxData;
    markers.push_back({0xE1, std::vector<std::uint8_t>(data, data + length)});
  }
  for (const JpegMarker& marker : markers) {
    if (marker.code != 0xE1) continue;
    const ExifThumbnailResult result = convertExifThumbnail(marker.data, invert);
    if (!result.converted && result.block != marker.data) std::abort();
    if (result.converted && result.block.size() > kJpegMarkerMaxData) std::abort();
  }
  const auto joined = joinIccProfile(markers);
  const std::vector<std::uint8_t> profile(joined ? joined->size() % 70000 : 100, 0x42);
  const std::vector<JpegMarker> written = markersWithProfile(markers, profile, true);
  for (const JpegMarker& marker : written) {
    if (marker.data.size() > kJpegMarkerMaxData) std::abort();
  }
  return 0;
}
