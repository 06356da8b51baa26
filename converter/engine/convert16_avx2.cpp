// SPDX-License-Identifier: Apache-2.0
// The 16-bit row converter's AVX2 kernel: four pixels side by side.
//
// The same steps as the AVX-512 kernel (see there for why the check settles
// each code), with blends in place of mask registers: gathers from the input
// tables, the two matrix rows with separate multiplications and additions
// (no FMA: the project forbids contraction), the push factor, the 8-bit code
// through the bucket index, and T evaluated at the three steps around the
// estimate. A lane the check leaves unsettled takes the scalar search.
// Chosen at run time, only where the processor has AVX2.
#include <cstdint>
#include <cstring>

#include "convert16.h"

#if defined(__x86_64__) && defined(__GNUC__)

#if defined(__clang__)
#include <immintrin.h>
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
// GCC 12's own gather intrinsics start from an undefined vector, and then
// warn about it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#endif

// After the pragmas: the row loop is compiled for this kernel's instructions.
#include "vector_rows.h"

namespace {

using Tables = Converter16::Tables;
using GuidedSearch = Converter16::GuidedSearch;

struct Channel {
  __m256d low, high, first;
  __m128i keyLow, lastBucket;
  __m128i shift;      // of the high 32 bits of the bit pattern
  __m256i valueBits;  // the bits under the bucket key
  const int* base;
  const double* curve;
  const long long* packed;
  const double* segments;  // start, rise, scale, pad per segment

  explicit Channel(const GuidedSearch& s)
      : low(_mm256_set1_pd(s.low)),
        high(_mm256_set1_pd(s.high)),
        first(_mm256_set1_pd(s.segmentOf.firstEntry)),
        keyLow(_mm_set1_epi32(static_cast<int>(s.segmentOf.keyLow))),
        lastBucket(_mm_set1_epi32(static_cast<int>(s.segmentOf.lastBucket))),
        shift(_mm_cvtsi32_si128(s.segmentOf.shift - 32)),
        valueBits(_mm256_set1_epi64x(static_cast<long long>((std::uint64_t{1} << s.segmentOf.shift) - 1))),
        base(reinterpret_cast<const int*>(s.segmentOf.base.data())),
        curve(s.segmentOf.curve.data()),
        packed(reinterpret_cast<const long long*>(s.segmentOf.packed.data())),
        segments(&s.segments[0].start) {}
};

// The high halves of four doubles' bit patterns, as four 32-bit lanes.
inline __m128i highHalves(__m256d v) {
  const __m256i picked = _mm256_permutevar8x32_epi32(_mm256_castpd_si256(v), _mm256_setr_epi32(1, 3, 5, 7, 1, 3, 5, 7));
  return _mm256_castsi256_si128(picked);
}

// All ones where T at `step` of the segments read is not above v.
inline __m256d notAbove(__m128i step, __m256d start, __m256d rise, __m256d v) {
  const __m256d fraction = _mm256_div_pd(_mm256_cvtepi32_pd(step), _mm256_set1_pd(257.0));
  return _mm256_cmp_pd(_mm256_add_pd(start, _mm256_mul_pd(fraction, rise)), v, _CMP_LE_OQ);
}

// Codes of four values, one per 64-bit lane; `missed` has a bit for each lane
// whose estimate was too far off to settle. Probes 0 takes the one-read index.
template <int Probes>
inline __m256i search(const Channel& c, __m256d v, int& missed) {
  // The shift drops at least 32 bits, so the high half is enough; a negative
  // value keeps a negative key: bucket 0.
  __m128i bucket = _mm_sub_epi32(_mm_sra_epi32(highHalves(v), c.shift), c.keyLow);
  bucket = _mm_min_epi32(_mm_max_epi32(bucket, _mm_setzero_si128()), c.lastBucket);
  __m256i k;
  if constexpr (Probes == 0) {
    const __m256i entry = _mm256_i32gather_epi64(c.packed, bucket, 8);
    const __m256i lowBits = _mm256_set1_epi64x((std::int64_t{1} << 56) - 1);
    const __m256i belowInBucket =
        _mm256_cmpgt_epi64(_mm256_and_si256(entry, lowBits), _mm256_and_si256(_mm256_castpd_si256(v), c.valueBits));
    const __m256i belowFirst = _mm256_castpd_si256(_mm256_cmp_pd(v, c.first, _CMP_LT_OQ));
    const __m256i inFirst = _mm256_cvtepi32_epi64(_mm_cmpeq_epi32(bucket, _mm_setzero_si128()));
    k = _mm256_add_epi64(_mm256_srli_epi64(entry, 56), _mm256_blendv_epi8(belowInBucket, belowFirst, inFirst));
  } else {
    const __m128i base = _mm_and_si128(_mm_i32gather_epi32(c.base, bucket, 1), _mm_set1_epi32(0xFF));
    k = _mm256_cvtepi32_epi64(base);
    for (int i = 0; i < Probes; ++i) {
      const __m256d entry = _mm256_i64gather_pd(c.curve, k, 8);
      k = _mm256_sub_epi64(k, _mm256_castpd_si256(_mm256_cmp_pd(entry, v, _CMP_LE_OQ)));  // true = -1
    }
    k = _mm256_sub_epi64(k, _mm256_set1_epi64x(1));
  }
  // Lanes outside [low, high) are settled below; keep their reads inside.
  // k lies in -1..263: 32-bit clamps on both halves clamp the 64-bit lane.
  k = _mm256_min_epi32(_mm256_max_epi32(k, _mm256_setzero_si256()), _mm256_set1_epi64x(254));

  const __m256i at = _mm256_slli_epi64(k, 2);
  const __m256d start = _mm256_i64gather_pd(c.segments, at, 8);
  const __m256d rise = _mm256_i64gather_pd(c.segments + 1, at, 8);
  const __m256d scale = _mm256_i64gather_pd(c.segments + 2, at, 8);
  // The step nearest the value's position, kept in 1..256 (a NaN or huge
  // position converts to the smallest integer, which the clamp lifts to 1).
  __m128i m = _mm256_cvtpd_epi32(_mm256_mul_pd(_mm256_sub_pd(v, start), scale));
  m = _mm_min_epi32(_mm_max_epi32(m, _mm_set1_epi32(1)), _mm_set1_epi32(256));
  const __m128i before = _mm_sub_epi32(m, _mm_set1_epi32(1));
  const __m256d beforeFits = notAbove(before, start, rise, v);
  const __m256d middleFits = notAbove(m, start, rise, v);
  // Step 257 is the next entry, above v by the choice of k.
  const __m256d lastStep = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm_cmpeq_epi32(m, _mm_set1_epi32(256))));
  const __m256d afterFits = _mm256_andnot_pd(lastStep, notAbove(_mm_add_epi32(m, _mm_set1_epi32(1)), start, rise, v));

  __m256i code = _mm256_add_epi64(_mm256_mul_epu32(k, _mm256_set1_epi64x(257)), _mm256_cvtepi32_epi64(before));
  code = _mm256_sub_epi64(code, _mm256_castpd_si256(middleFits));  // true = -1
  const __m256d below = _mm256_cmp_pd(v, c.low, _CMP_LT_OQ);
  const __m256d above = _mm256_cmp_pd(v, c.high, _CMP_NLT_UQ);  // NaN too
  code = _mm256_andnot_si256(_mm256_castpd_si256(below), code);
  code = _mm256_blendv_epi8(code, _mm256_set1_epi64x(65535), _mm256_castpd_si256(above));
  const __m256d settled = _mm256_or_pd(_mm256_or_pd(below, above), _mm256_andnot_pd(afterFits, beforeFits));
  missed = ~_mm256_movemask_pd(settled) & 0xF;
  return code;
}

// One matrix row times (x, y, z): (m0 x + m1 y) + m2 z, as the scalar code sums it.
inline __m256d row(__m256d m0, __m256d m1, __m256d m2, __m256d x, __m256d y, __m256d z) {
  return _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(m0, x), _mm256_mul_pd(m1, y)), _mm256_mul_pd(m2, z));
}

// Converts exactly four pixels (12 samples); src and dst may be the same.
template <int Probes, bool Push>
inline void convertFour(const Tables& t, const Channel (&ch)[3], const __m256d (&a)[9], const __m256d (&d)[9],
                        __m256d push, const std::uint16_t* src, std::uint16_t* dst) {
  const __m128i red = _mm_setr_epi32(src[0], src[3], src[6], src[9]);
  const __m128i green = _mm_setr_epi32(src[1], src[4], src[7], src[10]);
  const __m128i blue = _mm_setr_epi32(src[2], src[5], src[8], src[11]);
  const __m256d lr = _mm256_i32gather_pd(t.input[0].data(), red, 8);
  const __m256d lg = _mm256_i32gather_pd(t.input[1].data(), green, 8);
  const __m256d lb = _mm256_i32gather_pd(t.input[2].data(), blue, 8);

  const __m256d x = row(a[0], a[1], a[2], lr, lg, lb);
  const __m256d y = row(a[3], a[4], a[5], lr, lg, lb);
  const __m256d z = row(a[6], a[7], a[8], lr, lg, lb);
  __m256d r = row(d[0], d[1], d[2], x, y, z);
  __m256d g = row(d[3], d[4], d[5], x, y, z);
  __m256d b = row(d[6], d[7], d[8], x, y, z);
  if (Push) {
    r = _mm256_mul_pd(r, push);
    g = _mm256_mul_pd(g, push);
    b = _mm256_mul_pd(b, push);
  }

  int missed[3];
  const __m256i codes[3] = {search<Probes>(ch[0], r, missed[0]), search<Probes>(ch[1], g, missed[1]),
                            search<Probes>(ch[2], b, missed[2])};
  alignas(32) long long out[3][4];
  for (int c = 0; c < 3; ++c) _mm256_store_si256(reinterpret_cast<__m256i*>(out[c]), codes[c]);
  if ((missed[0] | missed[1] | missed[2]) != 0) {
    alignas(32) double values[3][4];
    _mm256_store_pd(values[0], r);
    _mm256_store_pd(values[1], g);
    _mm256_store_pd(values[2], b);
    for (int c = 0; c < 3; ++c)
      for (int lane = 0; lane < 4; ++lane)
        if (missed[c] & (1 << lane)) out[c][lane] = t.guided[c].find(values[c][lane]);
  }
  for (int lane = 0; lane < 4; ++lane)
    for (int c = 0; c < 3; ++c) dst[3 * lane + c] = static_cast<std::uint16_t>(out[c][lane]);
}

template <int Probes, bool Push>
void avx2Kernel(const Tables& t, const std::uint16_t* src, std::uint16_t* dst, std::size_t n) {
  const Channel ch[3] = {Channel(t.guided[0]), Channel(t.guided[1]), Channel(t.guided[2])};
  __m256d a[9], d[9];
  for (int i = 0; i < 9; ++i) {
    a[i] = _mm256_set1_pd(t.toXyz[i]);
    d[i] = _mm256_set1_pd(t.fromXyz[i]);
  }
  const __m256d push = _mm256_set1_pd(t.push);
  forEachPixelGroup<4>(src, dst, n, [&](const std::uint16_t* from, std::uint16_t* to) {
    convertFour<Probes, Push>(t, ch, a, d, push, from, to);
  });
}

template <int Probes>
Row16Kernel pick(bool push) {
  return push ? avx2Kernel<Probes, true> : avx2Kernel<Probes, false>;
}

}  // namespace

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC diagnostic pop
#pragma GCC pop_options
#endif

Row16Kernel avx2Row16Kernel(const Converter16::Tables& t) {
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("avx2")) return nullptr;
  int most = 0;
  for (const GuidedSearch& s : t.guided) {
    const PixelConverter::CurveSearch& index = s.segmentOf;
    // The vector search works on 32-bit keys from the high half of the bits.
    if (!s.usable || !index.indexed || index.shift < 32 || index.keyLow > 0x7FFFFFFF || index.keyLow < -0x7FFFFFFF ||
        index.lastBucket > 0x7FFFFFFF)
      return nullptr;
    most = index.probes > most ? index.probes : most;
  }
  const bool push = t.push > 0.0;
  switch (most) {
    case 1: return pick<0>(push);  // the one-read index
    case 2: return pick<2>(push);
    case 3: return pick<3>(push);
    case 4: return pick<4>(push);
    default: return nullptr;
  }
}

#else

Row16Kernel avx2Row16Kernel(const Converter16::Tables&) { return nullptr; }

#endif
