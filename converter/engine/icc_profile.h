// SPDX-License-Identifier: Apache-2.0
// RGB matrix/TRC ICC profiles as colour spaces of the engine. littleCMS reads
// the profile; the engine converts with what it read (colorants and tone
// curves), exactly as with a text parameter file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

struct ColorSpace;

// No matrix/TRC profile comes near this; a larger file is refused unread.
inline constexpr std::size_t kMaxIccProfileBytes = 16u << 20;

// True when the bytes are an ICC profile: the signature "acsp" at offset 36.
bool looksLikeIccProfile(std::span<const std::uint8_t> bytes);

struct IccReading {
  std::string error;        // empty when the space was filled; else why the profile cannot be used
  std::string description;  // the profile's description tag ("desc"), empty when it has none
  std::string details;      // version and curve kinds, for the diagnostic messages
};

// Fills the three tone curves (each sampled at the 256 code values by
// littleCMS), the chromaticity matrix (from rXYZ, gXYZ, bXYZ) and the white
// point of `cs`, and keeps the profile's bytes in it. The white is the sum of
// the colorants (D50 in a conforming profile): the one that linear RGB
// (1, 1, 1) maps to, so greys stay grey under the saturation adjustment. The
// media white point (wtpt) is not used. On an error nothing of `cs` changes.
// Only the first `size` bytes the header gives are read; littleCMS reports
// into a context of this call only.
IccReading readIccProfile(ColorSpace& cs, std::span<const std::uint8_t> bytes);
