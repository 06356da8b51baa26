// SPDX-License-Identifier: Apache-2.0
// The ICC profile a photo carries: a JPEG's APP2 chunks, a TIFF's ICC tag,
// a PNG's iCCP chunk.
//
// Read before the photo is converted, to choose its input space. Reading
// is silent and bounded: only the JPEG's markers before its first scan are
// read, and never more than a profile's limit of their bytes is kept. A
// file that cannot be read here is left to the conversion, which reports
// what is wrong with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct EmbeddedProfile {
  enum class Kind {
    None,      // the photo carries no profile (or could not be read here)
    Found,     // `bytes` holds it
    Unusable,  // it carries one that cannot be taken; `fault` says why
  };
  Kind kind = Kind::None;
  std::vector<std::uint8_t> bytes;
  std::string fault;
};

// The profile of a JPEG (inputFormat FORMAT_JPEG) or TIFF (FORMAT_TIFF), or
// of a PNG, known by its signature whatever `inputFormat` says.
EmbeddedProfile readEmbeddedProfile(const std::string& path, int inputFormat);

// The same for the bytes of a JPEG's start, for tests and the fuzzer.
EmbeddedProfile embeddedJpegProfile(const std::vector<std::uint8_t>& head);
