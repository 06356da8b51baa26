// SPDX-License-Identifier: Apache-2.0
// JPEG APPn and COM markers as plain values, so that what is carried from an
// input to an output can be examined and rearranged before it is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct jpeg_decompress_struct;

struct JpegMarker {
  int code = 0;                    // JPEG_APP0 + n or JPEG_COM
  std::vector<std::uint8_t> data;  // without the two length bytes
};

// A marker segment holds at most this many data bytes (65,535 less its length field).
inline constexpr std::size_t kJpegMarkerMaxData = 65533;

// The markers the decoder saved (jpeg_save_markers), in file order.
std::vector<JpegMarker> savedMarkers(const jpeg_decompress_struct& decoder);
