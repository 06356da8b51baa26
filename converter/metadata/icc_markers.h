// SPDX-License-Identifier: Apache-2.0
// An ICC profile in a JPEG: APP2 markers holding "ICC_PROFILE\0", a sequence
// number (from 1), the number of markers, then the next piece of the profile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "jpeg_markers.h"

// Profile bytes in one marker: 65,533 less the 14-byte header.
inline constexpr std::size_t kIccChunkMaxBytes = 65519;

// True for an APP2 marker that begins with the ICC signature (well formed or not).
bool isIccMarker(const JpegMarker& marker);
bool hasIccProfile(const std::vector<JpegMarker>& markers);

// The profile as APP2 markers, pieces of at most kIccChunkMaxBytes in order;
// none for an empty profile or one that needs more than 255 markers.
std::vector<JpegMarker> iccProfileMarkers(std::span<const std::uint8_t> profile);

// The profile carried by the ICC markers among `markers`, pieces joined by
// sequence number; nothing when there are none or they do not agree (missing,
// repeated or out-of-range numbers, differing counts, a marker too short).
std::optional<std::vector<std::uint8_t>> joinIccProfile(const std::vector<JpegMarker>& markers);

// The markers to write, given those carried over from the input: the input's
// ICC markers give way to `profile`'s, which go where the first of them stood.
// When the input had none, `profile` goes in only if `embedWhenAbsent`, right
// after the last APP0 or APP1 marker (JFIF, JFXX, Exif, XMP), else first, so
// that a leading Exif or JFIF marker stays first. An empty profile removes the
// input's ICC markers and adds nothing. Every other marker keeps its order.
std::vector<JpegMarker> markersWithProfile(const std::vector<JpegMarker>& carried,
                                           std::span<const std::uint8_t> profile, bool embedWhenAbsent);
