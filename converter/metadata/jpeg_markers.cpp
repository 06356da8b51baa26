// SPDX-License-Identifier: Apache-2.0
#include "jpeg_markers.h"

#include <cstdio>

#include <jpeglib.h>

// Walks libjpeg's linked list and copies the data_length bytes held for each marker, so the result
// outlives the decoder.
std::vector<JpegMarker> savedMarkers(const jpeg_decompress_struct& decoder) {
  std::vector<JpegMarker> markers;
  for (jpeg_saved_marker_ptr m = decoder.marker_list; m != nullptr; m = m->next) {
    markers.push_back({m->marker, std::vector<std::uint8_t>(m->data, m->data + m->data_length)});
  }
  return markers;
}
