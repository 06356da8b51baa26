// SPDX-License-Identifier: Apache-2.0
// The per-file conversion of bytes given as a file, shared by the JPEG and
// the TIFF harness.
#pragma once

#include <cstddef>
#include <cstdint>

// Input: the first byte picks the output format, the JPEG quality, smoothing,
// time-stamp transfer and (bit 0x10) the depth of 16 bits; the rest is the content of the input file, named
// "in" + inputExtension.
int convertBytesAsFile(const std::uint8_t* data, std::size_t size, const char* inputExtension);

// Input: the first byte picks the JPEG quality and time-stamp transfer; the
// rest is the content of two JPEG files converted to JPEG by one batch run,
// whose helper threads make the second while the first is finished.
int convertBytesAsBatch(const std::uint8_t* data, std::size_t size);
