// SPDX-License-Identifier: Apache-2.0
#include "memory_budget.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>

// Multiplies with an overflow check, refuses more than SIZE_MAX / 2, then compares whole pages
// with physical memory: with 4096-byte pages, 10000 bytes count as 2.
bool fitsInMemory(std::uint64_t count, std::uint64_t itemBytes) {
  std::uint64_t bytes = 0;
  if (__builtin_mul_overflow(count, itemBytes, &bytes) || bytes > SIZE_MAX / 2) return false;
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return true;  // unknown: let the allocation decide
  return bytes / static_cast<std::uint64_t>(pageSize) <= static_cast<std::uint64_t>(pages);
}
