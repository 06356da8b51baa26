// SPDX-License-Identifier: Apache-2.0
// The conversion at 16 bits per channel. Built once per run from the two
// finished colour spaces; the 8-bit conversion is untouched by it.
//
// The rule, for one pixel of 16-bit codes (each 0..65535):
//  1. Input curve. Where the space defines its curve exactly (a "gamma of"
//     line of a parameter file, an ICC profile's curve), the value is the
//     curve's own at u / 65535.0, evaluated as its entries were (an ICC curve
//     through littleCMS, in single precision as the entries are sampled).
//     Otherwise a code u = 257 i + r (0 <= r < 257) lies at i + r / 257 on
//     the 256-entry curve t of its channel, which is read as a piecewise-linear
//     function:
//         r == 0 :  t[i]
//         r >  0 :  t[i] + (r / 257.0) * (t[i + 1] - t[i])
//     (IEEE double, in that order). Either way a multiple of 257 reads exactly
//     the entry the 8-bit code u / 257 reads (257 i / 65535.0 and i / 255.0
//     are the same double).
//  2. Exactly the 8-bit steps: the input space's matrix to XYZ, the output
//     space's matrix from XYZ (each row summed as (a + b) + c), then the push
//     factor when it is above zero. Saturation lives in those matrices.
//  3. Output curve. With T(c) the output curve read as in step 1, the code is
//     the largest c in 0..65535 whose T(c) is not above the value v, that is
//     !(T(c) > v); 0 when there is none. A NaN entry of T is never above v
//     and a NaN v is above nothing, so it gives 65535, as the 8-bit search
//     walks upwards on NaN.
// Why it agrees with 8 bits: for an output curve that never decreases, T
// never decreases either (within a segment the interpolated value moves from
// t[k] towards t[k + 1] and, as r / 257 < 1 leaves a margin far wider than
// the rounding, never passes it), so the largest code
// not above v lies in [257 k, 257 k + 256] when t[k] is the largest entry not
// above v: c / 257 == k, the 8-bit code.
//
// How it is fast: the input curves are tables of all 65,536 values; the
// output search runs on the suffix minimum of T (the least T(c') over
// c' >= c; for the rule only whether some later code qualifies matters, and
// that makes any curve a rising one), narrowed by a bucket index over the
// value's bit pattern (thousands of buckets per binade) to a few codes before
// a short bisection. Every curve takes the same path; no fallback.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tinctora.h"

class Converter16 {
 public:
  Converter16(const ColorSpace& in, const ColorSpace& out, double pushFactor);

  // Converts n interleaved R, G, B triples. src and dst may be the same buffer.
  void convertRow(const std::uint16_t* src, std::uint16_t* dst, std::size_t n) const;

  // The code of one linear value in one output channel (step 3 of the rule).
  std::uint16_t search(int channel, double v) const;

  // Step 1 of the rule: the input value of channel `channel` at code u.
  static double inputValue(const ColorSpace& in, int channel, unsigned u);
  // A curve read between its entries: the value at 16-bit code u.
  static double interpolate(const ToneCurve& t, unsigned u);

 private:
  struct OutputSearch {
    std::vector<double> floor;  // suffix minimum of T over every code; NaN as -infinity
    std::uint64_t keyLow = 0;   // key of bucket 0
    int shift = 0;              // key bits dropped per bucket
    std::uint64_t lastBucket = 0;
    // Codes whose floor lies in a lower bucket: for bucket b the codes
    // [bounds[b], bounds[b + 1]) are the only ones the bisection must look at.
    std::vector<std::uint32_t> bounds;

    void build(const ToneCurve& t);
    std::uint64_t bucketOf(double v) const;
    std::uint16_t find(double v) const;
  };

  std::array<std::vector<double>, 3> input_;
  Matrix3x3 toXyz_{};
  Matrix3x3 fromXyz_{};
  double push_ = 0.0;
  std::array<OutputSearch, 3> output_;
};
