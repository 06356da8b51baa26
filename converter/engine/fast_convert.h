// Row-at-a-time conversion that gives, pixel for pixel, exactly the bytes of
// convertColorSpace. Built once per run from the two finished colour spaces.
//
// Why it is exact:
//  - the first matrix product is read from per-channel tables of the very
//    same products (a table of a product is that product), summed in the
//    same order;
//  - the second product, the push factor and the searches are computed with
//    the same operations in the same order;
//  - the search in a curve that never decreases (and holds no NaN) finds
//    the same code as the seven-step search through a bucket index that only
//    narrows where to compare; any other curve uses the seven-step search.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "tinctora.h"

class PixelConverter {
 public:
  PixelConverter(const ColorSpace& in, const ColorSpace& out, double pushFactor);

  // Converts n packed R,G,B pixels. src and dst may be the same buffer.
  void convertRow(const unsigned char* src, unsigned char* dst, std::size_t n) const;

  // True when the channel's output curve takes the indexed search.
  bool usesIndexedSearch(int channel) const { return search_[channel].indexed; }

 private:
  static constexpr int kBuckets = 4096;

  struct Products {  // one column of the first matrix times one curve entry
    double x, y, z, pad;
  };

  struct CurveSearch {
    // The curve, followed by +infinity so that a search may look one past it.
    std::array<double, 257 + 8> curve{};
    int probes = 0;  // comparisons that settle any value (entries per bucket + 1)
    bool indexed = false;
    double low = 0.0;    // curve[0]
    double high = 0.0;   // curve[255]
    double scale = 0.0;  // buckets per unit of linear value
    // base[b] = number of entries whose bucket lies below b; those entries are
    // all below any value that falls into bucket b.
    std::array<std::uint8_t, kBuckets> base{};

    void build(const ToneCurve& t);
    unsigned char find(double v) const;
    unsigned char findPlain(double v) const;
    std::size_t bucketOf(double v) const;
  };

  std::array<Products, 256> red_{}, green_{}, blue_{};
  Matrix3x3 toOutput_{};
  double push_ = 0.0;
  std::array<CurveSearch, 3> search_{};
};
