// SPDX-License-Identifier: Apache-2.0
// Fuzzes the whole per-file conversion of a JPEG input.
#include "convert_one_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return convertBytesAsFile(data, size, ".jpg");
}
