// SPDX-License-Identifier: Apache-2.0
#include "output_markers.h"

#include <cstring>

#include "icc_markers.h"

// Settles the ICC markers first, then replaces the data of each Exif APP1 marker with the block
// from convertExifThumbnail, converted or not.
std::vector<JpegMarker> markersForOutput(const std::vector<JpegMarker>& carried,
                                         std::span<const std::uint8_t> profile, bool embedProfile,
                                         const RgbRowConverter& convertRows) {
  std::vector<JpegMarker> markers = markersWithProfile(carried, profile, embedProfile);
  for (JpegMarker& marker : markers) {
    // The literal's own terminator is the sixth byte compared. Other APP1 data, such as XMP, fails
    // this test.
    const bool exif =
        marker.code == 0xE1 && marker.data.size() >= 6 && std::memcmp(marker.data.data(), "Exif\0", 6) == 0;
    if (exif) marker.data = convertExifThumbnail(marker.data, convertRows).block;
  }
  return markers;
}
