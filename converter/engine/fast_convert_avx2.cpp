// SPDX-License-Identifier: Apache-2.0
// The row converter's AVX2 kernel: four pixels side by side.
//
// Every lane does the scalar kernel's IEEE operations in the same order:
// three table reads summed as (red + green) + blue, the second product as
// (d0 x + d1 y) + d2 z with separate multiplications and additions (this
// file is compiled for AVX2 without FMA, and the project forbids contraction),
// the push factor, then the indexed search with its comparisons made by
// gathers. Chosen at run time, only where the processor has AVX2.
#include <cstring>

#include "fast_convert.h"

#if defined(__x86_64__) && defined(__GNUC__)

#if defined(__clang__)
#include <immintrin.h>
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#include <immintrin.h>
#endif

// After the pragmas: the row loop is compiled for this kernel's instructions.
#include "vector_rows.h"

namespace {

using Tables = PixelConverter::Tables;
using CurveSearch = PixelConverter::CurveSearch;

struct ChannelConstants {
  __m256d low, high;
  __m128i keyLow, lastBucket;
  __m128i shift;  // of the high 32 bits of the bit pattern
  __m256i valueBits;  // the bits under the bucket key
  const int* base;
  const double* curve;
  const long long* packed;
  __m256d first;

  explicit ChannelConstants(const CurveSearch& s)
      : low(_mm256_set1_pd(s.low)),
        high(_mm256_set1_pd(s.high)),
        keyLow(_mm_set1_epi32(static_cast<int>(s.keyLow))),
        lastBucket(_mm_set1_epi32(static_cast<int>(s.lastBucket))),
        shift(_mm_cvtsi32_si128(s.shift - 32)),
        valueBits(_mm256_set1_epi64x(static_cast<long long>((std::uint64_t{1} << s.shift) - 1))),
        base(reinterpret_cast<const int*>(s.base.data())),
        curve(s.curve.data()),
        packed(reinterpret_cast<const long long*>(s.packed.data())),
        first(_mm256_set1_pd(s.firstEntry)) {}
};

// The high halves of four doubles' bit patterns, as four 32-bit lanes.
inline __m128i highHalves(__m256d v) {
  const __m256i picked = _mm256_permutevar8x32_epi32(_mm256_castpd_si256(v), _mm256_setr_epi32(1, 3, 5, 7, 1, 3, 5, 7));
  return _mm256_castsi256_si128(picked);
}

// The indexed search for four values; codes in the low byte of each 64-bit lane.
template <int Probes>
inline __m256i search(const ChannelConstants& c, __m256d v) {
  // Bucket: the bit pattern shifted (the shift drops at least 32 bits, so
  // the high half is enough), offset and clamped. A negative value has a
  // negative high half and the arithmetic shift keeps it so: bucket 0, as
  // in the scalar search.
  __m128i bucket = _mm_sub_epi32(_mm_sra_epi32(highHalves(v), c.shift), c.keyLow);
  bucket = _mm_min_epi32(_mm_max_epi32(bucket, _mm_setzero_si128()), c.lastBucket);
  // base[] holds bytes and is padded: read four bytes, keep the first.
  const __m128i base = _mm_and_si128(_mm_i32gather_epi32(c.base, bucket, 1), _mm_set1_epi32(0xFF));
  __m256i k = _mm256_cvtepi32_epi64(base);
  for (int i = 0; i < Probes; ++i) {
    const __m256d entry = _mm256_i64gather_pd(c.curve, k, 8);
    k = _mm256_sub_epi64(k, _mm256_castpd_si256(_mm256_cmp_pd(entry, v, _CMP_LE_OQ)));  // true = -1
  }
  __m256i code = _mm256_sub_epi64(k, _mm256_set1_epi64x(1));
  // Below the curve: 0. At or above its last entry, or NaN: 255.
  code = _mm256_andnot_si256(_mm256_castpd_si256(_mm256_cmp_pd(v, c.low, _CMP_LT_OQ)), code);
  code = _mm256_blendv_epi8(code, _mm256_set1_epi64x(255),
                            _mm256_castpd_si256(_mm256_cmp_pd(v, c.high, _CMP_NLT_UQ)));
  return code;
}

// The one-read search (every bucket holds at most one entry) for four values.
inline __m256i searchPacked(const ChannelConstants& c, __m256d v) {
  __m128i bucket = _mm_sub_epi32(_mm_sra_epi32(highHalves(v), c.shift), c.keyLow);
  bucket = _mm_min_epi32(_mm_max_epi32(bucket, _mm_setzero_si128()), c.lastBucket);
  const __m256i entry = _mm256_i32gather_epi64(c.packed, bucket, 8);
  const __m256i lowBits = _mm256_set1_epi64x((std::int64_t{1} << 56) - 1);
  // -1 where the value lies below the bucket's entry: its low bits compared
  // in buckets above 0, the double itself in bucket 0.
  const __m256i belowInBucket =
      _mm256_cmpgt_epi64(_mm256_and_si256(entry, lowBits), _mm256_and_si256(_mm256_castpd_si256(v), c.valueBits));
  const __m256i belowFirst = _mm256_castpd_si256(_mm256_cmp_pd(v, c.first, _CMP_LT_OQ));
  const __m256i inFirst = _mm256_cvtepi32_epi64(_mm_cmpeq_epi32(bucket, _mm_setzero_si128()));
  __m256i code = _mm256_add_epi64(_mm256_srli_epi64(entry, 56), _mm256_blendv_epi8(belowInBucket, belowFirst, inFirst));
  code = _mm256_andnot_si256(_mm256_castpd_si256(_mm256_cmp_pd(v, c.low, _CMP_LT_OQ)), code);
  code = _mm256_blendv_epi8(code, _mm256_set1_epi64x(255),
                            _mm256_castpd_si256(_mm256_cmp_pd(v, c.high, _CMP_NLT_UQ)));
  return code;
}

inline __m256d load(const PixelConverter::Products& p) { return _mm256_load_pd(&p.x); }

// Probes 0 selects the one-read search.
template <int Probes>
inline __m256i find(const ChannelConstants& c, __m256d v) {
  if constexpr (Probes == 0)
    return searchPacked(c, v);
  else
    return search<Probes>(c, v);
}

// Converts exactly four pixels (12 bytes); src and dst may be the same.
template <int Probes, bool Push>
inline void convertFour(const Tables& t, const ChannelConstants (&ch)[3], const __m256d (&d)[9], __m256d push,
                        const unsigned char* src, unsigned char* dst) {
  __m256d p[4];
  for (int i = 0; i < 4; ++i) {
    const unsigned char* s = src + 3 * i;
    p[i] = _mm256_add_pd(_mm256_add_pd(load(t.red[s[0]]), load(t.green[s[1]])), load(t.blue[s[2]]));
  }
  // (x, y, z, 0) per pixel -> x, y and z of the four pixels.
  const __m256d t0 = _mm256_unpacklo_pd(p[0], p[1]);  // x0 x1 z0 z1
  const __m256d t1 = _mm256_unpackhi_pd(p[0], p[1]);  // y0 y1 .  .
  const __m256d t2 = _mm256_unpacklo_pd(p[2], p[3]);  // x2 x3 z2 z3
  const __m256d t3 = _mm256_unpackhi_pd(p[2], p[3]);  // y2 y3 .  .
  const __m256d x = _mm256_permute2f128_pd(t0, t2, 0x20);
  const __m256d z = _mm256_permute2f128_pd(t0, t2, 0x31);
  const __m256d y = _mm256_permute2f128_pd(t1, t3, 0x20);

  __m256d r = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(d[0], x), _mm256_mul_pd(d[1], y)), _mm256_mul_pd(d[2], z));
  __m256d g = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(d[3], x), _mm256_mul_pd(d[4], y)), _mm256_mul_pd(d[5], z));
  __m256d b = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(d[6], x), _mm256_mul_pd(d[7], y)), _mm256_mul_pd(d[8], z));
  if (Push) {
    r = _mm256_mul_pd(r, push);
    g = _mm256_mul_pd(g, push);
    b = _mm256_mul_pd(b, push);
  }

  const __m256i codes = _mm256_or_si256(
      _mm256_or_si256(find<Probes>(ch[0], r), _mm256_slli_epi64(find<Probes>(ch[1], g), 8)),
      _mm256_slli_epi64(find<Probes>(ch[2], b), 16));
  const __m128i lo = _mm256_castsi256_si128(codes);
  const __m128i hi = _mm256_extracti128_si256(codes, 1);
  const std::uint64_t w0 = static_cast<std::uint64_t>(_mm_cvtsi128_si64(lo));
  const std::uint64_t w1 = static_cast<std::uint64_t>(_mm_extract_epi64(lo, 1));
  const std::uint64_t w2 = static_cast<std::uint64_t>(_mm_cvtsi128_si64(hi));
  const std::uint64_t w3 = static_cast<std::uint64_t>(_mm_extract_epi64(hi, 1));
  const std::uint64_t first8 = w0 | (w1 << 24) | (w2 << 48);
  const std::uint32_t last4 = static_cast<std::uint32_t>((w2 >> 16) | (w3 << 8));
  std::memcpy(dst, &first8, 8);
  std::memcpy(dst + 8, &last4, 4);
}

template <int Probes, bool Push>
void avx2Kernel(const Tables& t, const unsigned char* src, unsigned char* dst, std::size_t n) {
  const ChannelConstants ch[3] = {ChannelConstants(t.search[0]), ChannelConstants(t.search[1]),
                                  ChannelConstants(t.search[2])};
  __m256d d[9];
  for (int i = 0; i < 9; ++i) d[i] = _mm256_set1_pd(t.toOutput[i]);
  const __m256d push = _mm256_set1_pd(t.push);
  forEachPixelGroup<4>(src, dst, n, [&](const unsigned char* from, unsigned char* to) {
    convertFour<Probes, Push>(t, ch, d, push, from, to);
  });
}

template <int Probes>
PixelRowKernel pick(bool push) {
  return push ? avx2Kernel<Probes, true> : avx2Kernel<Probes, false>;
}

}  // namespace

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

PixelRowKernel avx2RowKernel(const PixelConverter::Tables& t) {
  if (!__builtin_cpu_supports("avx2")) return nullptr;
  int most = 0;
  for (const CurveSearch& s : t.search) {
    // The vector search works on 32-bit keys from the high half of the bits.
    if (!s.indexed || s.shift < 32 || s.keyLow > 0x7FFFFFFF || s.lastBucket > 0x7FFFFFFF) return nullptr;
    most = s.probes > most ? s.probes : most;
  }
  const bool push = t.push > 0.0;
  switch (most) {
    case 1: return pick<0>(push);
    case 2: return pick<2>(push);
    case 3: return pick<3>(push);
    case 4: return pick<4>(push);
    default: return nullptr;
  }
}

#else

PixelRowKernel avx2RowKernel(const PixelConverter::Tables&) { return nullptr; }

#endif
