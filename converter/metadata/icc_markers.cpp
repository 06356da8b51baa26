// SPDX-License-Identifier: Apache-2.0
#include "icc_markers.h"

#include <algorithm>
#include <cstring>

namespace {

// Splits an ICC profile into APP2 markers, joins such markers back into one profile, and swaps the
// profile inside a list of carried markers. Joining, detecting and replacing all rely on
// isIccMarker, so they agree on what counts as an ICC marker. markersWithProfile takes its new
// chunks from iccProfileMarkers, and no state is kept between calls.
constexpr int kApp0 = 0xE0;
constexpr int kApp1 = 0xE1;
constexpr int kApp2 = 0xE2;
constexpr std::uint8_t kSignature[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
constexpr std::size_t kHeaderBytes = sizeof kSignature + 2;  // signature, sequence number, count
constexpr std::size_t kMaxMarkers = 255;

}  // namespace

bool isIccMarker(const JpegMarker& marker) {
  return marker.code == kApp2 && marker.data.size() >= sizeof kSignature &&
         std::memcmp(marker.data.data(), kSignature, sizeof kSignature) == 0;
}

bool hasIccProfile(const std::vector<JpegMarker>& markers) {
  return std::any_of(markers.begin(), markers.end(), isIccMarker);
}

std::vector<JpegMarker> iccProfileMarkers(std::span<const std::uint8_t> profile) {
  // Rounds up: 65,519 bytes give 1 marker, 65,520 give 2, and an empty profile gives 0.
  const std::size_t count = (profile.size() + kIccChunkMaxBytes - 1) / kIccChunkMaxBytes;
  std::vector<JpegMarker> markers;
  // The sequence number and the count are written as single bytes, so a larger count would wrap in
  // the casts below.
  if (count == 0 || count > kMaxMarkers) return markers;
  for (std::size_t i = 0; i < count; ++i) {
    const std::span<const std::uint8_t> piece =
        profile.subspan(i * kIccChunkMaxBytes, std::min(kIccChunkMaxBytes, profile.size() - i * kIccChunkMaxBytes));
    JpegMarker marker{kApp2, {}};
    marker.data.reserve(kHeaderBytes + piece.size());
    marker.data.assign(std::begin(kSignature), std::end(kSignature));
    marker.data.push_back(static_cast<std::uint8_t>(i + 1));
    marker.data.push_back(static_cast<std::uint8_t>(count));
    marker.data.insert(marker.data.end(), piece.begin(), piece.end());
    markers.push_back(std::move(marker));
  }
  return markers;
}

std::optional<std::vector<std::uint8_t>> joinIccProfile(const std::vector<JpegMarker>& markers) {
  std::vector<const JpegMarker*> bySequence;
  std::size_t count = 0;
  for (const JpegMarker& marker : markers) {
    if (!isIccMarker(marker)) continue;
    // isIccMarker vouches only for the 12 signature bytes; the two read next need this check.
    if (marker.data.size() < kHeaderBytes) return std::nullopt;
    const std::size_t sequence = marker.data[12];
    const std::size_t claimed = marker.data[13];
    if (count == 0) {
      count = claimed;
      bySequence.assign(count, nullptr);
    }
    // The range tests come before the lookup, which would otherwise index outside bySequence. A
    // claimed count of 0 also ends here, since no sequence number fits it.
    if (claimed != count || sequence < 1 || sequence > count || bySequence[sequence - 1] != nullptr) {
      return std::nullopt;
    }
    bySequence[sequence - 1] = &marker;
  }
  if (count == 0) return std::nullopt;
  std::vector<std::uint8_t> profile;
  for (const JpegMarker* marker : bySequence) {
    // A slot left empty is a missing piece: count 3 with only 1 and 3 present gives no profile.
    if (marker == nullptr) return std::nullopt;
    profile.insert(profile.end(), marker->data.begin() + kHeaderBytes, marker->data.end());
  }
  return profile;
}

std::vector<JpegMarker> markersWithProfile(const std::vector<JpegMarker>& carried,
                                           std::span<const std::uint8_t> profile, bool embedWhenAbsent) {
  std::vector<JpegMarker> result;
  std::vector<JpegMarker> chunks = iccProfileMarkers(profile);
  const auto firstOld = std::find_if(carried.begin(), carried.end(), isIccMarker);
  std::size_t insertAt = 0;
  if (firstOld != carried.end()) {
    insertAt = static_cast<std::size_t>(firstOld - carried.begin());  // nothing before it is removed
  } else if (embedWhenAbsent) {
    // Keeps the last match: APP0, APP1, COM gives 2. With no ICC markers to drop, positions in
    // `carried` and `result` are the same.
    for (std::size_t i = 0; i < carried.size(); ++i) {
      if (carried[i].code == kApp0 || carried[i].code == kApp1) insertAt = i + 1;
    }
  } else {
    chunks.clear();
  }
  for (const JpegMarker& marker : carried) {
    if (!isIccMarker(marker)) result.push_back(marker);
  }
  result.insert(result.begin() + static_cast<std::ptrdiff_t>(insertAt), std::make_move_iterator(chunks.begin()),
                std::make_move_iterator(chunks.end()));
  return result;
}
