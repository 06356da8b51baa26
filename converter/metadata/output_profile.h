// SPDX-License-Identifier: Apache-2.0
// The ICC profile that describes a run's output colour space, so that
// colour-managed viewers show the converted pixels as the engine meant them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ColorSpace;

struct OutputProfile {
  std::vector<std::uint8_t> bytes;  // a complete ICC profile; empty when `error` says why not
  std::string error;

  // The line a run shows when the outputs go without a profile (with its
  // line break); empty when there is a profile. The command line and the
  // Python module show the same text.
  std::string warning() const;
};

// A space that carries the ICC profile it was read from (no adjustment changed
// it) gives that profile byte for byte. Otherwise this builds, with lcms2, an
// RGB display profile from the space's white point,
// primaries and three tone curves (256 16-bit entries each), as the space stands
// after set-up, i.e. with the brightness and saturation adjustments applied.
// lcms2 adapts white and primaries to the D50 connection space. The same space
// always gives the same bytes (the creation date is fixed).
// A space that no matrix/curve profile can describe (singular primaries, a
// white point that is not a colour, curve entries outside 0..1 or not numbers)
// gives no bytes and an error text.
OutputProfile buildOutputProfile(const ColorSpace& space);
