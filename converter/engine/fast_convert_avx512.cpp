// SPDX-License-Identifier: Apache-2.0
// The row converter's AVX-512 kernel: eight pixels side by side.
//
// The same IEEE operations in the same order as the scalar kernel (separate
// multiplications and additions: this file is compiled without FMA and the
// project forbids contraction), and the one-read search of the AVX2 kernel,
// with mask registers in place of blends. Chosen at run time, only where the
// processor has AVX-512 F, BW, VL and VBMI, and only for curves whose buckets
// hold at most one entry each.
#include <cstdint>
#include <cstring>

#include "fast_convert.h"

#if defined(__x86_64__) && defined(__GNUC__)

#if defined(__clang__)
#include <immintrin.h>
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl,avx512vbmi")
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

using Tables = PixelConverter::Tables;
using CurveSearch = PixelConverter::CurveSearch;

struct Channel {
  __m512d low, high, first;
  __m512i keyLow, lastBucket, valueBits;
  int shift;
  const long long* packed;

  explicit Channel(const CurveSearch& s)
      : low(_mm512_set1_pd(s.low)),
        high(_mm512_set1_pd(s.high)),
        first(_mm512_set1_pd(s.firstEntry)),
        keyLow(_mm512_set1_epi64(s.keyLow)),
        lastBucket(_mm512_set1_epi64(s.lastBucket)),
        valueBits(_mm512_set1_epi64(static_cast<long long>((std::uint64_t{1} << s.shift) - 1))),
        shift(s.shift),
        packed(reinterpret_cast<const long long*>(s.packed.data())) {}
};

// Codes of eight values, one per 64-bit lane.
inline __m512i search(const Channel& c, __m512d v) {
  const __m512i bits = _mm512_castpd_si512(v);
  // A negative value has a negative key (arithmetic shift): bucket 0.
  __m512i bucket = _mm512_sub_epi64(_mm512_sra_epi64(bits, _mm_cvtsi32_si128(c.shift)), c.keyLow);
  bucket = _mm512_min_epi64(_mm512_max_epi64(bucket, _mm512_setzero_si512()), c.lastBucket);
  const __m512i entry = _mm512_i64gather_epi64(bucket, c.packed, 8);
  const __m512i lowBits = _mm512_set1_epi64((std::int64_t{1} << 56) - 1);
  // Below the bucket's entry: low bits compared in buckets above 0, the
  // double itself in bucket 0.
  const __mmask8 inFirst = _mm512_cmpeq_epi64_mask(bucket, _mm512_setzero_si512());
  const __mmask8 below =
      (~inFirst & _mm512_cmpgt_epi64_mask(_mm512_and_si512(entry, lowBits), _mm512_and_si512(bits, c.valueBits))) |
      (inFirst & _mm512_cmp_pd_mask(v, c.first, _CMP_LT_OQ));
  __m512i code = _mm512_srli_epi64(entry, 56);
  code = _mm512_mask_sub_epi64(code, below, code, _mm512_set1_epi64(1));
  // Below the curve: 0. At or above its last entry, or NaN: 255.
  code = _mm512_mask_mov_epi64(code, _mm512_cmp_pd_mask(v, c.low, _CMP_LT_OQ), _mm512_setzero_si512());
  code = _mm512_mask_mov_epi64(code, _mm512_cmp_pd_mask(v, c.high, _CMP_NLT_UQ), _mm512_set1_epi64(255));
  return code;
}

inline __m256d load(const PixelConverter::Products& p) { return _mm256_load_pd(&p.x); }

// Pixel i's products summed: (x, y, z, 0).
inline __m256d sum(const Tables& t, const unsigned char* s) {
  return _mm256_add_pd(_mm256_add_pd(load(t.red[s[0]]), load(t.green[s[1]])), load(t.blue[s[2]]));
}

inline __m512d pair(__m256d lowHalf, __m256d highHalf) {
  return _mm512_insertf64x4(_mm512_zextpd256_pd512(lowHalf), highHalf, 1);
}

// Converts exactly eight pixels (24 bytes); src and dst may be the same.
template <bool Push>
inline void convertEight(const Tables& t, const Channel (&ch)[3], const __m512d (&d)[9], __m512d push,
                         const unsigned char* src, unsigned char* dst) {
  __m256d p[8];
  for (int i = 0; i < 8; ++i) p[i] = sum(t, src + 3 * i);
  // Pairs chosen so that the lane shuffles below leave pixel i in lane i.
  const __m512d q0 = pair(p[0], p[2]), q1 = pair(p[1], p[3]), q2 = pair(p[4], p[6]), q3 = pair(p[5], p[7]);
  const __m512d t0 = _mm512_unpacklo_pd(q0, q1);  // x0 x1 z0 z1 | x2 x3 z2 z3
  const __m512d t1 = _mm512_unpackhi_pd(q0, q1);  // y0 y1 .  .  | y2 y3 .  .
  const __m512d t2 = _mm512_unpacklo_pd(q2, q3);  // x4 x5 z4 z5 | x6 x7 z6 z7
  const __m512d t3 = _mm512_unpackhi_pd(q2, q3);
  const __m512d x = _mm512_shuffle_f64x2(t0, t2, 0x88);  // 128-bit lanes 0, 2 of t0, then of t2
  const __m512d z = _mm512_shuffle_f64x2(t0, t2, 0xDD);  // lanes 1, 3
  const __m512d y = _mm512_shuffle_f64x2(t1, t3, 0x88);

  __m512d r = _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(d[0], x), _mm512_mul_pd(d[1], y)), _mm512_mul_pd(d[2], z));
  __m512d g = _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(d[3], x), _mm512_mul_pd(d[4], y)), _mm512_mul_pd(d[5], z));
  __m512d b = _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(d[6], x), _mm512_mul_pd(d[7], y)), _mm512_mul_pd(d[8], z));
  if (Push) {
    r = _mm512_mul_pd(r, push);
    g = _mm512_mul_pd(g, push);
    b = _mm512_mul_pd(b, push);
  }
  const __m512i codes = _mm512_or_si512(_mm512_or_si512(search(ch[0], r), _mm512_slli_epi64(search(ch[1], g), 8)),
                                        _mm512_slli_epi64(search(ch[2], b), 16));
  // Eight 32-bit words R G B 0, then the first three bytes of each.
  const __m256i words = _mm512_cvtepi64_epi32(codes);
  const __m256i bytes = _mm256_permutexvar_epi8(
      _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 16, 17, 18, 20, 21, 22, 24, 25, 26, 28, 29, 30, 0, 0,
                       0, 0, 0, 0, 0, 0),
      words);
  // Two plain stores: a masked one stalls the reads of the following pixels
  // when the row is converted in place.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm256_castsi256_si128(bytes));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 16), _mm256_extracti128_si256(bytes, 1));
}

template <bool Push>
void avx512Kernel(const Tables& t, const unsigned char* src, unsigned char* dst, std::size_t n) {
  const Channel ch[3] = {Channel(t.search[0]), Channel(t.search[1]), Channel(t.search[2])};
  __m512d d[9];
  for (int i = 0; i < 9; ++i) d[i] = _mm512_set1_pd(t.toOutput[i]);
  const __m512d push = _mm512_set1_pd(t.push);
  forEachPixelGroup<8>(src, dst, n, [&](const unsigned char* from, unsigned char* to) {
    convertEight<Push>(t, ch, d, push, from, to);
  });
}

}  // namespace

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC diagnostic pop
#pragma GCC pop_options
#endif

PixelRowKernel avx512RowKernel(const PixelConverter::Tables& t) {
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("avx512f") || !__builtin_cpu_supports("avx512bw") ||
      !__builtin_cpu_supports("avx512vl") || !__builtin_cpu_supports("avx512vbmi"))
    return nullptr;
  for (const CurveSearch& s : t.search)
    if (!s.indexed || s.probes != 1) return nullptr;
  return t.push > 0.0 ? avx512Kernel<true> : avx512Kernel<false>;
}

#else

PixelRowKernel avx512RowKernel(const PixelConverter::Tables&) { return nullptr; }

#endif
