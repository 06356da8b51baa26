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
// How it is fast: the input curves are tables of all 65,536 values. Where
// T never decreases and every T(c) is finite (the usual case), the output
// search is guided: the 8-bit code k of v (largest entry not above it, found
// through the 8-bit converter's bucket index) puts the answer in
// [257 k, 257 k + 256]; the position of v between t[k] and t[k + 1] gives an
// estimate, and T, evaluated exactly as step 1 reads it, settles it: the code
// c with T(c) <= v < T(c + 1). Any other curve takes the search on the
// suffix minimum of T (the least T(c') over c' >= c; for the rule only
// whether some later code qualifies matters, and that makes any curve a
// rising one), narrowed by a bucket index over the value's bit pattern
// (thousands of buckets per binade) to a few codes before a short bisection.
// The vector kernels do the guided search for four or eight values at once
// and check every lane's answer against T at its neighbours; a lane whose
// estimate missed takes the scalar search.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fast_convert.h"
#include "tinctora.h"

class Converter16 {
 public:
  using Kernel = ConversionKernel;

  Converter16(const ColorSpace& in, const ColorSpace& out, double pushFactor, Kernel kernel = Kernel::Best);

  // Converts n interleaved R, G, B triples. src and dst may be the same buffer.
  void convertRow(const std::uint16_t* src, std::uint16_t* dst, std::size_t n) const;

  // The code of one linear value in one output channel (step 3 of the rule),
  // by the suffix-minimum search, whatever the curve.
  std::uint16_t search(int channel, double v) const;
  // The same code by the search rows use: the guided one where the channel
  // takes it.
  std::uint16_t rowSearch(int channel, double v) const;
  bool usesGuidedSearch(int channel) const { return t_.guided[channel].usable; }

  // The kernel rows go through: the one asked for where this processor runs
  // it and the curves suit it, else the scalar one.
  Kernel kernel() const { return used_; }
  static const char* name(Kernel kernel) { return conversionKernelName(kernel); }

  // Step 1 of the rule: the input value of channel `channel` at code u.
  static double inputValue(const ColorSpace& in, int channel, unsigned u);
  // A curve read between its entries: the value at 16-bit code u.
  static double interpolate(const ToneCurve& t, unsigned u);
  // T of step 3 at every code, computed once for both output searches.
  static std::vector<double> curveValues(const ToneCurve& t);

  // What the kernels read. Public for the kernels in other translation units.
  struct OutputSearch {
    std::vector<double> floor;  // suffix minimum of T over every code; NaN as -infinity
    std::uint64_t keyLow = 0;   // key of bucket 0
    int shift = 0;              // key bits dropped per bucket
    std::uint64_t lastBucket = 0;
    // Codes whose floor lies in a lower bucket: for bucket b the codes
    // [bounds[b], bounds[b + 1]) are the only ones the bisection must look at.
    std::vector<std::uint32_t> bounds;

    // `values`: T at every code (curveValues).
    void build(const std::vector<double>& values);
    std::uint64_t bucketOf(double v) const;
    std::uint16_t find(double v) const;
  };

  // The guided search of a curve whose T never decreases and is finite.
  struct GuidedSearch {
    // One segment of the curve, between entries k and k + 1.
    struct alignas(32) Segment {
      double start = 0.0;  // t[k]
      double rise = 0.0;   // t[k + 1] - t[k], as T computes it
      double scale = 0.0;  // 257 / rise, for the estimate only (0 where flat)
      double pad = 0.0;
    };
    bool usable = false;
    double low = 0.0;   // t[0]: below it, code 0
    double high = 0.0;  // t[255]: from it on (and for NaN), code 65535
    PixelConverter::CurveSearch segmentOf;  // the 8-bit code: largest entry not above v
    std::array<Segment, 256 + 8> segments{};  // padded like segmentOf.curve

    // `values`: T at every code (curveValues).
    void build(const ToneCurve& t, const std::vector<double>& values);
    // For low <= v < high: the code in segment k.
    std::uint16_t findIn(int k, double v) const;
    std::uint16_t find(double v) const;
  };

  struct Tables {
    std::array<std::vector<double>, 3> input;
    Matrix3x3 toXyz{};
    Matrix3x3 fromXyz{};
    double push = 0.0;
    std::array<OutputSearch, 3> output;
    std::array<GuidedSearch, 3> guided;
  };

 private:
  using RowKernel = void (*)(const Tables&, const std::uint16_t*, std::uint16_t*, std::size_t);

  Tables t_;
  RowKernel kernel_ = nullptr;
  Kernel used_ = Kernel::Scalar;
};

// The vector kernels (convert16_avx2.cpp, convert16_avx512.cpp); null when
// the processor lacks the instructions or a channel does not take the guided
// search through an index of few comparisons.
using Row16Kernel = void (*)(const Converter16::Tables&, const std::uint16_t*, std::uint16_t*, std::size_t);
Row16Kernel avx2Row16Kernel(const Converter16::Tables& tables);
Row16Kernel avx512Row16Kernel(const Converter16::Tables& tables);
