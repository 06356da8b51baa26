// SPDX-License-Identifier: Apache-2.0
#include "output_metadata.h"

#include <cstdint>
#include <cstring>

#include "icc_markers.h"
#include "output_markers.h"

// Chooses the colour profile and Exif data an output carries, from a JPEG input's saved markers or
// a TIFF input's ICC tag. A null decoder means the input is no JPEG, and each function given a
// decoder branches on that first. inputHasIccProfile tells whether the input had a profile, which
// is what setTiffOutputProfile needs to decide on the tag.
bool tiffHasIccProfile(TIFF* tif) {
  std::uint32_t length = 0;
  void* data = nullptr;
  return tif != nullptr && TIFFGetField(tif, TIFFTAG_ICCPROFILE, &length, &data) == 1 && length > 0;
}

std::vector<JpegMarker> jpegOutputMarkers(j_decompress_ptr decoder, bool tiffInputHadProfile,
                                          const PipelineSettings& settings, const PixelConverter& rows) {
  if (decoder == nullptr) {
    if (!tiffInputHadProfile && !settings.embedProfile) return {};
    return iccProfileMarkers(settings.outputProfile);
  }
  const RgbRowConverter convertRows = [&rows](std::uint8_t* rgb, std::size_t pixels) {
    rows.convertRow(rgb, rgb, pixels);
  };
  return markersForOutput(savedMarkers(*decoder), settings.outputProfile, settings.embedProfile, convertRows);
}

std::vector<std::uint8_t> pngExifOfJpeg(j_decompress_ptr decoder, const PixelConverter& rows) {
  if (decoder == nullptr) return {};
  static constexpr unsigned char kHead[6] = {'E', 'x', 'i', 'f', 0, 0};
  for (const JpegMarker& marker : savedMarkers(*decoder)) {
    // APP1 also carries other data such as XMP, so the head decides; testing the size first keeps
    // memcmp inside a short marker.
    if (marker.code != 0xE1 || marker.data.size() < sizeof kHead ||
        std::memcmp(marker.data.data(), kHead, sizeof kHead) != 0)
      continue;
    const RgbRowConverter convertRows = [&rows](std::uint8_t* rgb, std::size_t pixels) {
      rows.convertRow(rgb, rgb, pixels);
    };
    std::vector<std::uint8_t> block = convertExifThumbnail(marker.data, convertRows).block;
    // The structure's offsets count from its own start, so they hold
    // without the head. A PNG's eXIf must open with a TIFF byte-order mark.
    block.erase(block.begin(), block.begin() + sizeof kHead);
    static constexpr unsigned char kLittle[4] = {'I', 'I', 42, 0}, kBig[4] = {'M', 'M', 0, 42};
    // The first Exif marker settles it: a bad opening gives no eXIf, and later markers are not
    // tried. The number 42 reads 42, 0 after II and 0, 42 after MM.
    if (block.size() < 4 || (std::memcmp(block.data(), kLittle, 4) != 0 && std::memcmp(block.data(), kBig, 4) != 0))
      return {};
    return block;
  }
  return {};
}

bool inputHasIccProfile(j_decompress_ptr decoder, TIFF* tiffInput) {
  if (decoder != nullptr) return hasIccProfile(savedMarkers(*decoder));
  return tiffHasIccProfile(tiffInput);
}

void setTiffOutputProfile(TIFF* out, bool inputHadProfile, const PipelineSettings& settings) {
  if (settings.outputProfile.empty() || !(inputHadProfile || settings.embedProfile)) return;
  // The call is variadic, so the count must be cast to the 32-bit type libtiff reads for this tag.
  TIFFSetField(out, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(settings.outputProfile.size()),
               settings.outputProfile.data());
}
