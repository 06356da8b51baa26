// SPDX-License-Identifier: Apache-2.0
#include "exif_orientation.h"

#include <cstring>

#include "exif_structure.h"

namespace {

// Reads the Orientation tag from an Exif block and maps stored pixel positions to shown ones.
// jpegOrientation picks the block from a JPEG's markers and exifOrientation parses it;
// orientedPlace then applies the number to single coordinates. A block that does not parse counts
// as orientation 1, so callers need no error path.
constexpr std::uint16_t kTagOrientation = 0x0112;
constexpr std::uint16_t kTypeShort = 3;
constexpr int kJpegApp1 = 0xE1;

}  // namespace

ExifOrientation exifOrientation(std::span<const std::uint8_t> app1) {
  // The 8 bytes after the header are the TIFF header, which the reads at offsets 0, 2 and 4 below
  // need.
  if (app1.size() < sizeof kExifHeader + 8 || std::memcmp(app1.data(), kExifHeader, sizeof kExifHeader) != 0) return 1;
  const std::span<const std::uint8_t> tiff = app1.subspan(sizeof kExifHeader);
  bool bigEndian;
  if (tiff[0] == 'M' && tiff[1] == 'M')
    bigEndian = true;
  else if (tiff[0] == 'I' && tiff[1] == 'I')
    bigEndian = false;
  else
    return 1;
  const ExifTiffReader tr(tiff, bigEndian);
  if (tr.u16(2) != 42) return 1;
  // Held in 64 bits so that the sums below cannot wrap for an offset near 4 GiB.
  const std::uint64_t ifd0 = tr.u32(4);
  if (ifd0 < 8 || ifd0 + 2 > tr.size()) return 1;
  const std::uint64_t end = ifd0 + 2 + 12ull * tr.u16(ifd0);
  if (end > tr.size()) return 1;
  for (std::uint64_t entry = ifd0 + 2; entry + 12 <= end; entry += 12) {
    // The first Orientation entry decides: if it is malformed the answer is 1, and later entries
    // are not tried.
    if (tr.u16(entry) != kTagOrientation) continue;
    // One SHORT, kept in the first two bytes of the value field.
    if (tr.u16(entry + 2) != kTypeShort || tr.u32(entry + 4) != 1) return 1;
    const std::uint16_t value = tr.u16(entry + 8);
    return value >= 1 && value <= 8 ? value : 1;
  }
  return 1;
}

ExifOrientation jpegOrientation(const std::vector<JpegMarker>& markers) {
  for (const JpegMarker& marker : markers) {
    // APP1 also carries other data, such as XMP, so the Exif header is checked as well as the
    // code.
    if (marker.code != kJpegApp1 || marker.data.size() < sizeof kExifHeader ||
        std::memcmp(marker.data.data(), kExifHeader, sizeof kExifHeader) != 0)
      continue;
    return exifOrientation(marker.data);
  }
  return 1;
}

ShownPlace orientedPlace(ExifOrientation o, std::uint32_t x, std::uint32_t y, std::uint32_t width,
                         std::uint32_t height) {
  switch (o) {
    case 2: return {width - 1 - x, y};
    case 3: return {width - 1 - x, height - 1 - y};
    case 4: return {x, height - 1 - y};
    case 5: return {y, x};
    // In a 4 x 3 picture the stored top-left pixel (0, 0) goes to (2, 0), the top right of the 3 x
    // 4 picture shown.
    case 6: return {height - 1 - y, x};
    case 7: return {height - 1 - y, width - 1 - x};
    case 8: return {y, width - 1 - x};
    default: return {x, y};
  }
}
