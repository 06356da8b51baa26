// SPDX-License-Identifier: Apache-2.0
// The 16-bit row converter's AVX-512 kernel: eight pixels side by side.
//
// Every lane does the scalar kernel's IEEE operations in the same order: the
// input tables read by gathers, the two matrix rows as (a0 x + a1 y) + a2 z
// with separate multiplications and additions (no FMA: the project forbids
// contraction), the push factor. Then the guided search: the 8-bit code k
// through the bucket index, the estimate m of the step inside segment k
// (rounded to the nearest step), and T evaluated as the scalar code does at
// steps m - 1, m and m + 1. Where T(m - 1) <= v < T(m + 1) the code is
// 257 k + m - 1, plus one when T(m) <= v: T never decreases, so nothing else
// can hold. A lane where that check fails takes the scalar search. Chosen at
// run time, only where the processor has AVX-512 F, BW, DQ and VL.
#include <cstdint>
#include <cstring>

#include "convert16.h"

#if defined(__x86_64__) && defined(__GNUC__)

#if defined(__clang__)
#include <immintrin.h>
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512dq,avx512vl"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512dq,avx512vl")
// GCC 12's own intrinsics pass an undefined vector where a mask keeps every
// lane, and then warn about it.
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
  __m512d low, high, first;
  __m512i keyLow, lastBucket, valueBits;
  __m128i shift;
  const int* base;
  const double* curve;
  const long long* packed;
  const double* segments;  // start, rise, scale, pad per segment

  explicit Channel(const GuidedSearch& s)
      : low(_mm512_set1_pd(s.low)),
        high(_mm512_set1_pd(s.high)),
        first(_mm512_set1_pd(s.segmentOf.firstEntry)),
        keyLow(_mm512_set1_epi64(s.segmentOf.keyLow)),
        lastBucket(_mm512_set1_epi64(s.segmentOf.lastBucket)),
        valueBits(_mm512_set1_epi64(static_cast<long long>((std::uint64_t{1} << s.segmentOf.shift) - 1))),
        shift(_mm_cvtsi32_si128(s.segmentOf.shift)),
        base(reinterpret_cast<const int*>(s.segmentOf.base.data())),
        curve(s.segmentOf.curve.data()),
        packed(reinterpret_cast<const long long*>(s.segmentOf.packed.data())),
        segments(&s.segments[0].start) {}
};

// T at step `step` of the segments read: as the scalar search evaluates it.
inline __mmask8 notAbove(__m512i step, __m512d start, __m512d rise, __m512d v) {
  const __m512d fraction = _mm512_div_pd(_mm512_cvtepi64_pd(step), _mm512_set1_pd(257.0));
  const __m512d value = _mm512_add_pd(start, _mm512_mul_pd(fraction, rise));
  return _mm512_cmp_pd_mask(value, v, _CMP_LE_OQ);
}

// Codes of eight values, one per 64-bit lane; `missed` marks the lanes whose
// estimate was too far off to settle. Probes 0 takes the one-read index.
template <int Probes>
inline __m512i search(const Channel& c, __m512d v, __mmask8& missed) {
  const __m512i one = _mm512_set1_epi64(1);
  // The 8-bit code, as the 8-bit converter's index finds it. A negative value
  // has a negative key (arithmetic shift): bucket 0.
  __m512i bucket = _mm512_sub_epi64(_mm512_sra_epi64(_mm512_castpd_si512(v), c.shift), c.keyLow);
  bucket = _mm512_min_epi64(_mm512_max_epi64(bucket, _mm512_setzero_si512()), c.lastBucket);
  __m512i k;
  if constexpr (Probes == 0) {
    // Every bucket holds at most one entry: one read gives the entries below
    // the bucket (top byte) and the bits under the key of the entry inside it.
    const __m512i entry = _mm512_i64gather_epi64(bucket, c.packed, 8);
    const __m512i lowBits = _mm512_set1_epi64((std::int64_t{1} << 56) - 1);
    const __mmask8 inFirst = _mm512_cmpeq_epi64_mask(bucket, _mm512_setzero_si512());
    const __mmask8 below = (~inFirst & _mm512_cmpgt_epi64_mask(_mm512_and_si512(entry, lowBits),
                                                              _mm512_and_si512(_mm512_castpd_si512(v), c.valueBits))) |
                           (inFirst & _mm512_cmp_pd_mask(v, c.first, _CMP_LT_OQ));
    k = _mm512_mask_sub_epi64(_mm512_srli_epi64(entry, 56), below, _mm512_srli_epi64(entry, 56), one);
  } else {
    // base[] holds bytes and is padded: read four bytes, keep the first.
    const __m256i base = _mm256_and_si256(_mm512_i64gather_epi32(bucket, c.base, 1), _mm256_set1_epi32(0xFF));
    k = _mm512_cvtepi32_epi64(base);
    for (int i = 0; i < Probes; ++i) {
      const __m512d entry = _mm512_i64gather_pd(k, c.curve, 8);
      k = _mm512_mask_add_epi64(k, _mm512_cmp_pd_mask(entry, v, _CMP_LE_OQ), k, one);
    }
    k = _mm512_sub_epi64(k, one);
  }
  // Lanes outside [low, high) are settled below; keep their reads inside.
  k = _mm512_min_epi64(_mm512_max_epi64(k, _mm512_setzero_si512()), _mm512_set1_epi64(254));

  const __m512i at = _mm512_slli_epi64(k, 2);
  const __m512d start = _mm512_i64gather_pd(at, c.segments, 8);
  const __m512d rise = _mm512_i64gather_pd(at, c.segments + 1, 8);
  const __m512d scale = _mm512_i64gather_pd(at, c.segments + 2, 8);
  // The step nearest the value's position, kept in 1..256 (a NaN or huge
  // position converts to the smallest integer, which the clamp lifts to 1).
  __m512i m = _mm512_cvt_roundpd_epi64(_mm512_mul_pd(_mm512_sub_pd(v, start), scale),
                                       _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  m = _mm512_min_epi64(_mm512_max_epi64(m, one), _mm512_set1_epi64(256));
  const __m512i before = _mm512_sub_epi64(m, one);
  const __mmask8 middleFits = notAbove(m, start, rise, v);
  __m512i code = _mm512_add_epi64(_mm512_mullo_epi64(k, _mm512_set1_epi64(257)), before);
  code = _mm512_mask_add_epi64(code, middleFits, code, one);
  const __mmask8 below = _mm512_cmp_pd_mask(v, c.low, _CMP_LT_OQ);
  const __mmask8 above = _mm512_cmp_pd_mask(v, c.high, _CMP_NLT_UQ);  // NaN too
  code = _mm512_mask_mov_epi64(code, below, _mm512_setzero_si512());
  code = _mm512_mask_mov_epi64(code, above, _mm512_set1_epi64(65535));
  // A segment too narrow for one evaluation has a NaN scale.
  const __mmask8 narrow = _mm512_cmp_pd_mask(scale, scale, _CMP_UNORD_Q);
  missed = static_cast<__mmask8>(~(below | above) & narrow);
  return code;
}

// The scalar search for the lanes the vector one left unsettled.
inline __m512i settle(const GuidedSearch& s, __m512d v, __m512i code, __mmask8 missed) {
  alignas(64) double values[8];
  alignas(64) long long codes[8];
  _mm512_store_pd(values, v);
  _mm512_store_si512(codes, code);
  for (int lane = 0; lane < 8; ++lane)
    if (missed & (1u << lane)) codes[lane] = s.find(values[lane]);
  return _mm512_load_si512(codes);
}

// One matrix row times (x, y, z): (m0 x + m1 y) + m2 z, as the scalar code sums it.
inline __m512d row(__m512d m0, __m512d m1, __m512d m2, __m512d x, __m512d y, __m512d z) {
  return _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(m0, x), _mm512_mul_pd(m1, y)), _mm512_mul_pd(m2, z));
}

// Converts exactly eight pixels (24 samples); src and dst may be the same.
template <int Probes, bool Push>
inline void convertEight(const Tables& t, const Channel (&ch)[3], const __m512d (&a)[9], const __m512d (&d)[9],
                         __m512d push, const std::uint16_t* src, std::uint16_t* dst) {
  // 48 bytes in, R G B samples gathered into three groups of eight.
  __m512i raw = _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src)));
  raw = _mm512_inserti32x4(raw, _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16)), 2);
  const __m512i planes = _mm512_permutexvar_epi16(
      _mm512_set_epi16(0, 0, 0, 0, 0, 0, 0, 0, 23, 20, 17, 14, 11, 8, 5, 2, 22, 19, 16, 13, 10, 7, 4, 1, 21, 18, 15,
                       12, 9, 6, 3, 0),
      raw);
  const __m256i red = _mm256_cvtepu16_epi32(_mm512_castsi512_si128(planes));
  const __m256i green = _mm256_cvtepu16_epi32(_mm512_extracti32x4_epi32(planes, 1));
  const __m256i blue = _mm256_cvtepu16_epi32(_mm512_extracti32x4_epi32(planes, 2));
  const __m512d lr = _mm512_i32gather_pd(red, t.input[0].data(), 8);
  const __m512d lg = _mm512_i32gather_pd(green, t.input[1].data(), 8);
  const __m512d lb = _mm512_i32gather_pd(blue, t.input[2].data(), 8);

  const __m512d x = row(a[0], a[1], a[2], lr, lg, lb);
  const __m512d y = row(a[3], a[4], a[5], lr, lg, lb);
  const __m512d z = row(a[6], a[7], a[8], lr, lg, lb);
  __m512d r = row(d[0], d[1], d[2], x, y, z);
  __m512d g = row(d[3], d[4], d[5], x, y, z);
  __m512d b = row(d[6], d[7], d[8], x, y, z);
  if (Push) {
    r = _mm512_mul_pd(r, push);
    g = _mm512_mul_pd(g, push);
    b = _mm512_mul_pd(b, push);
  }

  __mmask8 missed[3];
  __m512i codeR = search<Probes>(ch[0], r, missed[0]);
  __m512i codeG = search<Probes>(ch[1], g, missed[1]);
  __m512i codeB = search<Probes>(ch[2], b, missed[2]);
  if ((missed[0] | missed[1] | missed[2]) != 0) {
    codeR = settle(t.guided[0], r, codeR, missed[0]);
    codeG = settle(t.guided[1], g, codeG, missed[1]);
    codeB = settle(t.guided[2], b, codeB, missed[2]);
  }

  __m512i planar = _mm512_castsi128_si512(_mm512_cvtepi64_epi16(codeR));
  planar = _mm512_inserti32x4(planar, _mm512_cvtepi64_epi16(codeG), 1);
  planar = _mm512_inserti32x4(planar, _mm512_cvtepi64_epi16(codeB), 2);
  const __m512i packed = _mm512_permutexvar_epi16(
      _mm512_set_epi16(0, 0, 0, 0, 0, 0, 0, 0, 23, 15, 7, 22, 14, 6, 21, 13, 5, 20, 12, 4, 19, 11, 3, 18, 10, 2, 17,
                       9, 1, 16, 8, 0),
      planar);
  // Two plain stores: a masked one would stall the reads of the following
  // pixels when the row is converted in place.
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm512_castsi512_si256(packed));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), _mm512_extracti32x4_epi32(packed, 2));
}

template <int Probes, bool Push>
void avx512Kernel(const Tables& t, const std::uint16_t* src, std::uint16_t* dst, std::size_t n) {
  const Channel ch[3] = {Channel(t.guided[0]), Channel(t.guided[1]), Channel(t.guided[2])};
  __m512d a[9], d[9];
  for (int i = 0; i < 9; ++i) {
    a[i] = _mm512_set1_pd(t.toXyz[i]);
    d[i] = _mm512_set1_pd(t.fromXyz[i]);
  }
  const __m512d push = _mm512_set1_pd(t.push);
  forEachPixelGroup<8>(src, dst, n, [&](const std::uint16_t* from, std::uint16_t* to) {
    convertEight<Probes, Push>(t, ch, a, d, push, from, to);
  });
}

template <int Probes>
Row16Kernel pick(bool push) {
  return push ? avx512Kernel<Probes, true> : avx512Kernel<Probes, false>;
}

}  // namespace

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC diagnostic pop
#pragma GCC pop_options
#endif

Row16Kernel avx512Row16Kernel(const Converter16::Tables& t) {
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("avx512f") || !__builtin_cpu_supports("avx512bw") ||
      !__builtin_cpu_supports("avx512dq") || !__builtin_cpu_supports("avx512vl"))
    return nullptr;
  int most = 0;
  for (const GuidedSearch& s : t.guided) {
    if (!s.usable || !s.segmentOf.indexed) return nullptr;
    most = s.segmentOf.probes > most ? s.segmentOf.probes : most;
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

Row16Kernel avx512Row16Kernel(const Converter16::Tables&) { return nullptr; }

#endif
