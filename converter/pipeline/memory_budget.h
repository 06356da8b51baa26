// SPDX-License-Identifier: Apache-2.0
// Whether a buffer a file asks for can be held at all. A header may claim any
// size; trying to allocate tens of gigabytes only to fail (or be killed)
// half-way helps nobody, so such requests are refused up front.
#pragma once

#include <cstdint>

// True when `count` items of `itemBytes` bytes can be sized without overflow and
// fit the machine's physical memory.
bool fitsInMemory(std::uint64_t count, std::uint64_t itemBytes);

// The band pipeline holds at most four bands of 64 rows of 3 bytes a pixel.
constexpr unsigned kBandBytesPerColumn = 4 * 64 * 3;
