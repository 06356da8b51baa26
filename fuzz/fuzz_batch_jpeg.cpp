// SPDX-License-Identifier: Apache-2.0
// Fuzzes a batch of two JPEG files, the second made ahead on a helper thread.
#include "convert_one_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return convertBytesAsBatch(data, size);
}
