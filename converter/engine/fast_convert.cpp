#include "fast_convert.h"

#include <algorithm>
#include <cmath>

PixelConverter::PixelConverter(const ColorSpace& in, const ColorSpace& out, double pushFactor)
    : toOutput_(out.inverseConversionMatrix), push_(pushFactor) {
  const Matrix3x3& m = in.conversionMatrix;
  for (int code = 0; code < 256; ++code) {
    const double r = in.curves[0][code];
    const double g = in.curves[1][code];
    const double b = in.curves[2][code];
    red_[code] = {m[0] * r, m[3] * r, m[6] * r, 0.0};
    green_[code] = {m[1] * g, m[4] * g, m[7] * g, 0.0};
    blue_[code] = {m[2] * b, m[5] * b, m[8] * b, 0.0};
  }
  for (int c = 0; c < 3; ++c) search_[c].build(out.curves[c]);
}

void PixelConverter::CurveSearch::build(const ToneCurve& t) {
  std::copy(t.begin(), t.end(), curve.begin());
  std::fill(curve.begin() + 256, curve.end(), HUGE_VAL);
  indexed = true;
  for (int k = 0; k < 255; ++k) {
    if (!(t[k] <= t[k + 1])) indexed = false;  // decreasing somewhere, or NaN
  }
  low = t[0];
  high = t[255];
  const double span = high - low;
  if (!indexed || !(span > 0.0) || !std::isfinite(span)) {
    indexed = false;
    return;
  }
  scale = kBuckets / span;
  if (!std::isfinite(scale)) {
    indexed = false;
    return;
  }
  // Entries in bucket order: bucketOf never decreases with its argument, so
  // an entry in a lower bucket than v is below v, one in a higher bucket is
  // above it, and only entries in v's own bucket need a comparison.
  std::size_t k = 0;
  for (std::size_t b = 0; b < static_cast<std::size_t>(kBuckets); ++b) {
    while (k < 256 && bucketOf(curve[k]) < b) ++k;
    base[b] = static_cast<std::uint8_t>(k > 255 ? 255 : k);
  }
  // The most entries that share one bucket decides how many comparisons a
  // search needs; a curve that crowds many entries into one bucket (a very
  // steep start, say) is searched the plain way.
  int most = 0;
  for (std::size_t b = 0; b < static_cast<std::size_t>(kBuckets); ++b) {
    const int next = b + 1 < static_cast<std::size_t>(kBuckets) ? base[b + 1] : 256;
    most = std::max(most, next - base[b]);
  }
  probes = most + 1;
  if (probes > 8) indexed = false;
}

std::size_t PixelConverter::CurveSearch::bucketOf(double v) const {
  // Only called for low <= v <= high, so the product is finite and >= 0.
  const double pos = (v - low) * scale;
  if (!(pos < kBuckets)) return kBuckets - 1;
  return static_cast<std::size_t>(pos);
}

unsigned char PixelConverter::CurveSearch::find(double v) const {
  if (!indexed) return findPlain(v);
  if (v >= high) return 255;          // at or above the last entry
  if (!(v >= low)) return v < low ? 0 : 255;  // below the curve, or NaN
  // Entries below base are below v; entries of later buckets are above it.
  std::size_t k = base[bucketOf(v)];
  for (int i = 0; i < probes; ++i) k += curve[k] <= v;
  return static_cast<unsigned char>(k - 1);
}

// The seven-comparison search, for curves that may decrease.
unsigned char PixelConverter::CurveSearch::findPlain(double v) const {
  int index = 128;
  int step = 64;
  for (;;) {
    if (curve[index] > v)
      index -= step;
    else
      index += step;
    step /= 2;
    if (!(step > 0 && index >= 0 && index <= 255)) break;
  }
  if (curve[index] > v) index -= 1;
  return static_cast<unsigned char>(index);
}

void PixelConverter::convertRow(const unsigned char* src, unsigned char* dst, std::size_t n) const {
  const Matrix3x3& d = toOutput_;
  const bool push = push_ > 0.0;
  for (std::size_t i = 0; i < n; ++i, src += 3, dst += 3) {
    const Products& pr = red_[src[0]];
    const Products& pg = green_[src[1]];
    const Products& pb = blue_[src[2]];
    const double x = (pr.x + pg.x) + pb.x;
    const double y = (pr.y + pg.y) + pb.y;
    const double z = (pr.z + pg.z) + pb.z;
    double r = (d[0] * x + d[1] * y) + d[2] * z;
    double g = (d[3] * x + d[4] * y) + d[5] * z;
    double b = (d[6] * x + d[7] * y) + d[8] * z;
    if (push) {
      r = r * push_;
      g = g * push_;
      b = b * push_;
    }
    dst[0] = search_[0].find(r);
    dst[1] = search_[1].find(g);
    dst[2] = search_[2].find(b);
  }
}
