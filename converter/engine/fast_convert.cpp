// SPDX-License-Identifier: Apache-2.0
#include "fast_convert.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "curve_search.h"

namespace {

// Largest table of bucket bases per channel.
constexpr std::int64_t kMaxBuckets = std::int64_t{1} << 14;

inline std::int64_t keyOf(double v, int shift) {
  std::int64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits >> shift;  // negative values (sign bit set) give negative keys
}

}  // namespace

void PixelConverter::CurveSearch::build(const ToneCurve& t) {
  std::copy(t.begin(), t.end(), curve.begin());
  std::fill(curve.begin() + 256, curve.end(), HUGE_VAL);
  indexed = false;
  probes = 0;
  base.clear();
  packed.clear();
  for (int k = 0; k < 255; ++k) {
    if (!(t[k] <= t[k + 1])) return;  // decreasing somewhere, or NaN
  }
  low = t[0];
  high = t[255];
  if (!(low < high) || !(high > 0.0)) return;  // flat, or no positive values to index

  // The search only runs for low <= v < high: entries equal to low are below
  // every such value and entries equal to high above it, so only the entries
  // strictly between need comparisons.
  int lowCount = 0;
  while (t[lowCount] == low) ++lowCount;
  int highFirst = 255;
  while (t[highFirst - 1] == high) --highFirst;
  double smallestPositive = high;
  for (int k = lowCount; k < highFirst; ++k) {
    if (t[k] > 0.0) {
      smallestPositive = t[k];
      break;
    }
  }

  // Try a few bucket widths (mantissa bits kept per binade); keep the one
  // that needs the fewest comparisons, then the smallest table.
  int bestProbes = std::numeric_limits<int>::max();
  std::int64_t bestBuckets = 0;
  for (int mantissaBits = 4; mantissaBits <= 12; ++mantissaBits) {
    const int s = 52 - mantissaBits;
    const std::int64_t keyHigh = keyOf(high, s);
    const std::int64_t kLow = std::max(keyOf(smallestPositive, s), keyHigh - (kMaxBuckets - 1));
    const std::int64_t buckets = keyHigh - kLow + 1;
    shift = s;
    keyLow = kLow;
    lastBucket = buckets - 1;
    std::vector<int> count(static_cast<std::size_t>(buckets), 0);
    for (int k = lowCount; k < highFirst; ++k) ++count[static_cast<std::size_t>(bucketOf(t[k]))];
    const int most = std::max(1, *std::max_element(count.begin(), count.end()));
    if (most < bestProbes || (most == bestProbes && buckets < bestBuckets)) {
      bestProbes = most;
      bestBuckets = buckets;
    }
  }
  if (bestProbes > 7) return;  // the seven-step search is as quick

  const int mantissaBits = [&] {
    for (int m = 4; m <= 12; ++m) {
      const int s = 52 - m;
      const std::int64_t keyHigh = keyOf(high, s);
      const std::int64_t kLow = std::max(keyOf(smallestPositive, s), keyHigh - (kMaxBuckets - 1));
      if (keyHigh - kLow + 1 == bestBuckets) return m;
    }
    return 12;
  }();
  shift = 52 - mantissaBits;
  keyLow = std::max(keyOf(smallestPositive, shift), keyOf(high, shift) - (kMaxBuckets - 1));
  lastBucket = bestBuckets - 1;

  // Entries are in bucket order because bucketOf never decreases with its
  // argument: an entry in a lower bucket than v is below v, one in a higher
  // bucket is above it, and only entries in v's own bucket need comparing.
  base.assign(static_cast<std::size_t>(bestBuckets) + 4, 0);
  int k = lowCount;
  for (std::int64_t b = 0; b < bestBuckets; ++b) {
    while (k < highFirst && bucketOf(t[k]) < b) ++k;
    base[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(k);
  }
  probes = bestProbes;
  indexed = true;

  if (probes == 1) {
    const std::uint64_t below = std::uint64_t{1} << shift;
    packed.assign(static_cast<std::size_t>(bestBuckets), 0);
    for (std::int64_t b = 0; b < bestBuckets; ++b) {
      const std::uint8_t entry = base[static_cast<std::size_t>(b)];
      std::uint64_t low = below;
      if (b > 0 && entry < highFirst && bucketOf(curve[entry]) == b) {
        std::uint64_t bits;
        std::memcpy(&bits, &curve[entry], sizeof bits);
        low = bits & (below - 1);
      }
      packed[static_cast<std::size_t>(b)] = (std::uint64_t{entry} << 56) | low;
    }
    firstEntry = curve[base[0]];
  }
}

unsigned char PixelConverter::CurveSearch::find(double v) const {
  if (!indexed) return findPlain(v);
  if (!(v < high)) return 255;  // at or above the last entry, or NaN
  if (v < low) return 0;        // below the curve
  std::size_t k = base[static_cast<std::size_t>(bucketOf(v))];
  for (int i = 0; i < probes; ++i) k += curve[k] <= v;
  return static_cast<unsigned char>(k - 1);
}

// The seven-comparison search, for curves that may decrease.
unsigned char PixelConverter::CurveSearch::findPlain(double v) const { return sevenStepCurveSearch(curve, v); }

namespace {

// The indexed search with a fixed number of comparisons.
template <int Probes>
inline unsigned char findIndexed(const PixelConverter::CurveSearch& s, double v) {
  if (!(v < s.high)) return 255;
  if (v < s.low) return 0;
  std::size_t k = s.base[static_cast<std::size_t>(s.bucketOf(v))];
  for (int i = 0; i < Probes; ++i) k += s.curve[k] <= v;
  return static_cast<unsigned char>(k - 1);
}

template <typename Find>
void convertRowWith(const PixelConverter::Tables& t, const unsigned char* src, unsigned char* dst, std::size_t n,
                    Find find) {
  const Matrix3x3& d = t.toOutput;
  const bool push = t.push > 0.0;
  for (std::size_t i = 0; i < n; ++i, src += 3, dst += 3) {
    const auto& pr = t.red[src[0]];
    const auto& pg = t.green[src[1]];
    const auto& pb = t.blue[src[2]];
    const double x = (pr.x + pg.x) + pb.x;
    const double y = (pr.y + pg.y) + pb.y;
    const double z = (pr.z + pg.z) + pb.z;
    double r = (d[0] * x + d[1] * y) + d[2] * z;
    double g = (d[3] * x + d[4] * y) + d[5] * z;
    double b = (d[6] * x + d[7] * y) + d[8] * z;
    if (push) {
      r = r * t.push;
      g = g * t.push;
      b = b * t.push;
    }
    const unsigned char outR = find(t.search[0], r);
    const unsigned char outG = find(t.search[1], g);
    const unsigned char outB = find(t.search[2], b);
    dst[0] = outR;
    dst[1] = outG;
    dst[2] = outB;
  }
}

template <int Probes>
void scalarIndexedKernel(const PixelConverter::Tables& t, const unsigned char* src, unsigned char* dst,
                         std::size_t n) {
  convertRowWith(t, src, dst, n, findIndexed<Probes>);
}

void scalarAnyKernel(const PixelConverter::Tables& t, const unsigned char* src, unsigned char* dst, std::size_t n) {
  convertRowWith(t, src, dst, n, [](const PixelConverter::CurveSearch& s, double v) { return s.find(v); });
}

}  // namespace

PixelConverter::PixelConverter(const ColorSpace& in, const ColorSpace& out, double pushFactor, Kernel kernel) {
  t_.toOutput = out.inverseConversionMatrix;
  t_.push = pushFactor;
  const Matrix3x3& m = in.conversionMatrix;
  for (int code = 0; code < 256; ++code) {
    const double r = in.curves[0][code];
    const double g = in.curves[1][code];
    const double b = in.curves[2][code];
    t_.red[code] = {m[0] * r, m[3] * r, m[6] * r, 0.0};
    t_.green[code] = {m[1] * g, m[4] * g, m[7] * g, 0.0};
    t_.blue[code] = {m[2] * b, m[5] * b, m[8] * b, 0.0};
  }
  for (int c = 0; c < 3; ++c) t_.search[c].build(out.curves[c]);

  int most = 0;
  bool allIndexed = true;
  for (const CurveSearch& s : t_.search) {
    allIndexed = allIndexed && s.indexed;
    most = std::max(most, s.probes);
  }
  if (kernel == Kernel::Best || kernel == Kernel::Avx512) {
    kernel_ = avx512RowKernel(t_);
    if (kernel_ != nullptr) used_ = Kernel::Avx512;
  }
  if (kernel_ == nullptr && (kernel == Kernel::Best || kernel == Kernel::Avx2)) {
    kernel_ = avx2RowKernel(t_);
    if (kernel_ != nullptr) used_ = Kernel::Avx2;
  }
  if (kernel_ == nullptr) {
    if (allIndexed && most <= 1)
      kernel_ = scalarIndexedKernel<1>;
    else if (allIndexed && most <= 2)
      kernel_ = scalarIndexedKernel<2>;
    else if (allIndexed && most <= 3)
      kernel_ = scalarIndexedKernel<3>;
    else
      kernel_ = scalarAnyKernel;
  }
}

const char* conversionKernelName(ConversionKernel kernel) {
  using Kernel = ConversionKernel;
  switch (kernel) {
    case Kernel::Avx2:
      return "AVX2";
    case Kernel::Avx512:
      return "AVX-512";
    case Kernel::Scalar:
      return "scalar";
    default:
      return "best";
  }
}

void PixelConverter::convertRow(const unsigned char* src, unsigned char* dst, std::size_t n) const {
  kernel_(t_, src, dst, n);
}
