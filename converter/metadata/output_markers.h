// SPDX-License-Identifier: Apache-2.0
// The markers a JPEG output writes after its own JFIF or Adobe marker: those
// carried over from the input, made true to the converted pixels.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "exif_thumbnail.h"
#include "jpeg_markers.h"

// Every Exif APP1 gets its thumbnail converted by `convertRows` (or stays as
// it was, on any doubt); the input's ICC markers give way to `profile`'s, and
// an input without them gets `profile` only when `embedProfile` (see
// markersWithProfile). Everything else is carried byte for byte, in order.
std::vector<JpegMarker> markersForOutput(const std::vector<JpegMarker>& carried,
                                         std::span<const std::uint8_t> profile, bool embedProfile,
                                         const RgbRowConverter& convertRows);
