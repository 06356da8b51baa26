// SPDX-License-Identifier: Apache-2.0
#include "output_metadata.h"

#include <cstdint>

#include "icc_markers.h"
#include "output_markers.h"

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

bool inputHasIccProfile(j_decompress_ptr decoder, TIFF* tiffInput) {
  if (decoder != nullptr) return hasIccProfile(savedMarkers(*decoder));
  return tiffHasIccProfile(tiffInput);
}

void setTiffOutputProfile(TIFF* out, bool inputHadProfile, const PipelineSettings& settings) {
  if (settings.outputProfile.empty() || !(inputHadProfile || settings.embedProfile)) return;
  TIFFSetField(out, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(settings.outputProfile.size()),
               settings.outputProfile.data());
}
