// SPDX-License-Identifier: Apache-2.0
// Fuzzes the whole per-file conversion of a PNG input, into every output
// format. With bit 0x20 of the mode byte every chunk's CRC is mended first,
// so that changed bytes get past the checksums into the chunks' contents.
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "convert_one_file.h"

namespace {

void mendCrcs(std::vector<std::uint8_t>& png) {
  std::size_t at = 1 + 8;  // the mode byte, the signature
  while (at + 12 <= png.size()) {
    const std::uint64_t length =
        static_cast<std::uint64_t>(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
    if (length > png.size() - at - 12) return;
    const std::size_t end = at + 8 + static_cast<std::size_t>(length);
    const uLong crc = crc32(0, png.data() + at + 4, static_cast<uInt>(length + 4));
    for (int i = 0; i < 4; ++i) png[end + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    at = end + 4;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || (data[0] & 0x20) == 0) return convertBytesAsFile(data, size, ".png");
  std::vector<std::uint8_t> mended(data, data + size);
  mendCrcs(mended);
  return convertBytesAsFile(mended.data(), mended.size(), ".png");
}
