// SPDX-License-Identifier: Apache-2.0
// Row-at-a-time conversion that gives, pixel for pixel, exactly the bytes of
// convertColorSpace. Built once per run from the two finished colour spaces.
//
// Why it is exact:
//  - the first matrix product is read from per-channel tables of the very
//    same products (a table of a product is that product), summed in the
//    same order;
//  - the second product and the push factor are computed with the same
//    operations in the same order (the vector kernel does the same IEEE
//    multiplications and additions, four pixels side by side, without fused
//    multiply-add);
//  - the search in a curve that never decreases (and holds no NaN) finds
//    the same code as the seven-step search through a bucket index that only
//    narrows where to compare; any other curve uses the seven-step search.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tinctora.h"

// The row kernels of the 8- and 16-bit converters, chosen once when a
// converter is built.
enum class ConversionKernel {
  Best,    // the fastest one this processor runs and the curves suit
  Scalar,  // plain C++, one pixel at a time
  Avx2,    // four pixels at a time
  Avx512,  // eight pixels at a time
};
const char* conversionKernelName(ConversionKernel kernel);

class PixelConverter {
 public:
  // The AVX-512 kernel takes only curves whose search needs one read.
  using Kernel = ConversionKernel;

  PixelConverter(const ColorSpace& in, const ColorSpace& out, double pushFactor, Kernel kernel = Kernel::Best);

  // Converts n packed R,G,B pixels. src and dst may be the same buffer.
  void convertRow(const unsigned char* src, unsigned char* dst, std::size_t n) const;

  // True when the channel's output curve takes the indexed search.
  bool usesIndexedSearch(int channel) const { return t_.search[channel].indexed; }
  // Comparisons the indexed search of that channel makes per value.
  int probes(int channel) const { return t_.search[channel].probes; }
  // The kernel rows go through: the one asked for where this processor runs
  // it and the curves suit it, else the scalar one.
  Kernel kernel() const { return used_; }
  static const char* name(Kernel kernel) { return conversionKernelName(kernel); }

  // What the kernels read. Public for the kernels in other translation units.
  struct alignas(32) Products {  // one column of the first matrix times one curve entry
    double x, y, z, pad;
  };

  // Bucket index of a value: its bit pattern, as a signed integer, shifted
  // right and offset, clamped to the table. Monotone in the value, and fine
  // where a curve is steep: each binade gets the same number of buckets.
  struct CurveSearch {
    // The curve, followed by +infinity so that a search may look past it.
    std::array<double, 256 + 8> curve{};
    bool indexed = false;
    int probes = 0;         // comparisons that settle any value inside the curve
    double low = 0.0;       // curve[0]
    double high = 0.0;      // curve[255]
    int shift = 0;          // bits dropped from the bit pattern
    std::int64_t keyLow = 0;  // key of bucket 0
    std::int64_t lastBucket = 0;
    // base[b] = entries that lie below every value of bucket b (at least the
    // entries equal to curve[0]); padded so that a 4-byte read stays inside.
    std::vector<std::uint8_t> base;
    // Where every bucket holds at most one entry (probes == 1), the search
    // needs one read per value: packed[b] holds base[b] in its top byte and,
    // below, the bits under `shift` of that entry when it lies in bucket b
    // (values of one bucket share every bit above them, so comparing the low
    // bits compares the values), or 2^shift when it lies above the bucket.
    // Bucket 0 also takes every value below its keys, so there the entry
    // firstEntry = curve[base[0]] is compared as a double instead.
    std::vector<std::uint64_t> packed;
    double firstEntry = 0.0;

    void build(const ToneCurve& t);
    std::int64_t bucketOf(double v) const {
      std::int64_t bits;
      std::memcpy(&bits, &v, sizeof bits);
      const std::int64_t b = (bits >> shift) - keyLow;  // a negative value has a negative key
      return b < 0 ? 0 : (b > lastBucket ? lastBucket : b);
    }
    unsigned char find(double v) const;
    unsigned char findPlain(double v) const;
  };

  struct Tables {
    std::array<Products, 256> red{}, green{}, blue{};
    Matrix3x3 toOutput{};
    double push = 0.0;
    std::array<CurveSearch, 3> search{};
  };

 private:
  using RowKernel = void (*)(const Tables&, const unsigned char*, unsigned char*, std::size_t);

  Tables t_;
  RowKernel kernel_ = nullptr;
  Kernel used_ = Kernel::Scalar;
};

// The vector kernels (fast_convert_avx2.cpp, fast_convert_avx512.cpp); null
// when the processor lacks the instructions or a channel's search does not
// take the index with few enough comparisons.
using PixelRowKernel = void (*)(const PixelConverter::Tables&, const unsigned char*, unsigned char*, std::size_t);
PixelRowKernel avx2RowKernel(const PixelConverter::Tables& tables);
PixelRowKernel avx512RowKernel(const PixelConverter::Tables& tables);
