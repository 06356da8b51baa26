// SPDX-License-Identifier: Apache-2.0
// The 16-bit conversion: tables of the rule in convert16.h, built once.
#include "convert16.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr unsigned kCodes = 65536;
// Buckets of the output index, at most: 3 x 128 KB of bounds, and a few codes
// per bucket for ordinary curves (thousands of buckets per binade).
constexpr std::uint64_t kMaxBuckets = std::uint64_t{1} << 15;

// A key that orders every double that is not NaN as its value: the bit
// pattern, sign folded so that negatives count down. -0 is read as +0, as the
// two compare equal.
inline std::uint64_t orderKey(double v) {
  if (v == 0.0) v = 0.0;
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  constexpr std::uint64_t sign = std::uint64_t{1} << 63;
  return (bits & sign) ? ~bits : (bits | sign);
}

// The same products and sums as the 8-bit conversion's matrix step.
inline void multiply(const Matrix3x3& m, const Vector3& v, Vector3& out) {
  const double r0 = (m[0] * v[0] + m[1] * v[1]) + m[2] * v[2];
  const double r1 = (m[3] * v[0] + m[4] * v[1]) + m[5] * v[2];
  const double r2 = (m[6] * v[0] + m[7] * v[1]) + m[8] * v[2];
  out[0] = r0;
  out[1] = r1;
  out[2] = r2;
}

}  // namespace

double Converter16::inputValue(const ColorSpace& in, int channel, unsigned u) {
  const ExactCurve& exact = in.exactCurves[channel];
  return exact ? exact(u / 65535.0) : interpolate(in.curves[channel], u);
}

double Converter16::interpolate(const ToneCurve& t, unsigned u) {
  const unsigned i = u / 257;
  const unsigned r = u % 257;
  if (r == 0) return t[i];
  return t[i] + (static_cast<double>(r) / 257.0) * (t[i + 1] - t[i]);
}

std::vector<double> Converter16::curveValues(const ToneCurve& t) {
  std::vector<double> values(kCodes);
  for (unsigned c = 0; c < kCodes; ++c) values[c] = interpolate(t, c);
  return values;
}

void Converter16::OutputSearch::build(const std::vector<double>& values) {
  floor.assign(kCodes, 0.0);
  double least = std::numeric_limits<double>::infinity();
  for (unsigned c = kCodes; c-- > 0;) {
    double value = values[c];
    if (std::isnan(value)) value = -std::numeric_limits<double>::infinity();  // never above any value
    least = std::min(least, value);
    floor[c] = least;
  }

  // The index spans from the first value above zero (or the first value, when
  // that is above zero already) to the last finite one; values outside fall
  // into the end buckets, which then just hold more codes.
  const auto firstPositive = std::find_if(floor.begin(), floor.end(), [](double v) { return v > 0.0; });
  const double low = (floor[0] > 0.0 || firstPositive == floor.end()) ? floor[0] : *firstPositive;
  double high = low;
  for (unsigned c = kCodes; c-- > 0;) {
    if (std::isfinite(floor[c])) {
      high = floor[c];
      break;
    }
  }
  keyLow = std::isfinite(low) ? orderKey(low) : orderKey(high);
  const std::uint64_t keyHigh = orderKey(high);
  const std::uint64_t span = keyHigh > keyLow ? keyHigh - keyLow : 0;
  shift = 0;
  while ((span >> shift) >= kMaxBuckets) ++shift;
  lastBucket = span >> shift;

  // bounds[b] = codes whose floor lies in a bucket below b.
  bounds.assign(lastBucket + 2, 0);
  for (unsigned c = 0; c < kCodes; ++c) ++bounds[bucketOf(floor[c]) + 1];
  for (std::size_t b = 1; b < bounds.size(); ++b) bounds[b] += bounds[b - 1];
}

std::uint64_t Converter16::OutputSearch::bucketOf(double v) const {
  const std::uint64_t key = orderKey(v);
  if (key <= keyLow) return 0;
  return std::min((key - keyLow) >> shift, lastBucket);
}

std::uint16_t Converter16::OutputSearch::find(double v) const {
  if (std::isnan(v)) return kCodes - 1;  // no value is above NaN
  // The bucket's map is monotone, so every code of a lower bucket has a floor
  // below v and every code of a higher one a floor above it.
  const std::uint64_t b = bucketOf(v);
  // Bisection without branches on the comparisons (they are unpredictable):
  // the codes before `at` are not above v, those from at + length on are.
  const double* at = floor.data() + bounds[b];
  std::size_t length = bounds[b + 1] - bounds[b];
  while (length > 1) {
    const std::size_t half = length / 2;
    at = at[half] <= v ? at + half : at;
    length -= half;
  }
  const std::size_t notAbove = (at - floor.data()) + (length == 1 && *at <= v ? 1 : 0);
  return static_cast<std::uint16_t>(notAbove == 0 ? 0 : notAbove - 1);
}

void Converter16::GuidedSearch::build(const ToneCurve& t, const std::vector<double>& values) {
  usable = false;
  for (unsigned c = 0; c < kCodes; ++c) {
    if (!std::isfinite(values[c])) return;
    if (c + 1 < kCodes && !(values[c] <= values[c + 1])) return;
  }
  low = t[0];
  high = t[255];
  segmentOf.build(t);
  for (int k = 0; k < 255; ++k) {
    Segment& s = segments[k];
    s.start = t[k];
    s.rise = t[k + 1] - t[k];
    // One evaluation of T settles a lane when the rounding of T, in steps of
    // the segment, is far below half a step: with M the largest magnitude in
    // the segment, T(c) is within about 2^-52 (257 + M / step) steps of its
    // exact value, and M / step <= |t[k]| * scale + 257 < 2^30, so within
    // 2^-21 steps. The code is then the estimate m (the nearest step to the
    // value's position) or m - 1, whichever T(m) <= v says. Narrower
    // segments, and those whose scale or rise leave the normal range, carry
    // a NaN scale: the vector kernels send their lanes to the scalar search.
    const double scale = s.rise > 0.0 ? 257.0 / s.rise : 0.0;
    const bool wide = s.rise > 0x1p-900 && scale < 0x1p900 && std::fabs(s.start) * scale < 0x1p29;
    s.scale = wide ? scale : std::numeric_limits<double>::quiet_NaN();
  }
  usable = true;
}

std::uint16_t Converter16::GuidedSearch::findIn(int k, double v) const {
  const Segment& s = segments[k];
  // The estimate only picks where to start; T decides. T(257 k) = t[k] <= v,
  // and T(257 (k + 1)) = t[k + 1] > v, so the code lies in this segment.
  const double position = (v - s.start) * s.scale;
  int r = position >= 0.0 ? (position < 256.0 ? static_cast<int>(position) : 256) : 0;
  const auto at = [&s](int step) {
    return step == 0 ? s.start : s.start + (static_cast<double>(step) / 257.0) * s.rise;
  };
  while (r > 0 && at(r) > v) --r;
  while (r < 256 && !(at(r + 1) > v)) ++r;
  return static_cast<std::uint16_t>(257 * k + r);
}

std::uint16_t Converter16::GuidedSearch::find(double v) const {
  // T never decreases: every code is not above a value at or past t[255].
  if (!(v < high)) return kCodes - 1;  // NaN too: no value is above it
  if (v < low) return 0;
  return findIn(segmentOf.find(v), v);
}

namespace {

// The guided search where the channel takes it, else the suffix minimum.
inline std::uint16_t searchOf(const Converter16::Tables& t, int channel, double v) {
  return t.guided[channel].usable ? t.guided[channel].find(v) : t.output[channel].find(v);
}

void scalarKernel(const Converter16::Tables& t, const std::uint16_t* src, std::uint16_t* dst, std::size_t n) {
  const double* inR = t.input[0].data();
  const double* inG = t.input[1].data();
  const double* inB = t.input[2].data();
  for (std::size_t i = 0; i < n; ++i, src += 3, dst += 3) {
    Vector3 linear = {inR[src[0]], inG[src[1]], inB[src[2]]};
    Vector3 xyz;
    multiply(t.toXyz, linear, xyz);
    multiply(t.fromXyz, xyz, linear);
    if (t.push > 0.0) {
      linear[0] *= t.push;
      linear[1] *= t.push;
      linear[2] *= t.push;
    }
    dst[0] = searchOf(t, 0, linear[0]);
    dst[1] = searchOf(t, 1, linear[1]);
    dst[2] = searchOf(t, 2, linear[2]);
  }
}

}  // namespace

Converter16::Converter16(const ColorSpace& in, const ColorSpace& out, double pushFactor, Kernel kernel) {
  t_.toXyz = in.conversionMatrix;
  t_.fromXyz = out.inverseConversionMatrix;
  t_.push = pushFactor;
  for (int ch = 0; ch < 3; ++ch) {
    t_.input[ch].resize(kCodes);
    for (unsigned u = 0; u < kCodes; ++u) t_.input[ch][u] = inputValue(in, ch, u);
    const std::vector<double> values = curveValues(out.curves[ch]);
    t_.output[ch].build(values);
    t_.guided[ch].build(out.curves[ch], values);
  }
  if (kernel == Kernel::Best || kernel == Kernel::Avx512) {
    kernel_ = avx512Row16Kernel(t_);
    if (kernel_ != nullptr) used_ = Kernel::Avx512;
  }
  if (kernel_ == nullptr && (kernel == Kernel::Best || kernel == Kernel::Avx2)) {
    kernel_ = avx2Row16Kernel(t_);
    if (kernel_ != nullptr) used_ = Kernel::Avx2;
  }
  if (kernel_ == nullptr) kernel_ = scalarKernel;
}

std::uint16_t Converter16::search(int channel, double v) const { return t_.output[channel].find(v); }

std::uint16_t Converter16::rowSearch(int channel, double v) const { return searchOf(t_, channel, v); }

void Converter16::convertRow(const std::uint16_t* src, std::uint16_t* dst, std::size_t n) const {
  kernel_(t_, src, dst, n);
}
