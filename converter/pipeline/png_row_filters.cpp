// SPDX-License-Identifier: Apache-2.0
#include "png_row_filters.h"

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

unsigned char paethPredictor(int left, int above, int aboveLeft) {
  const int estimate = left + above - aboveLeft;
  const int toLeft = std::abs(estimate - left);
  const int toAbove = std::abs(estimate - above);
  const int toAboveLeft = std::abs(estimate - aboveLeft);
  if (toLeft <= toAbove && toLeft <= toAboveLeft) return static_cast<unsigned char>(left);
  return static_cast<unsigned char>(toAbove <= toAboveLeft ? above : aboveLeft);
}

#if defined(__SSE2__)
// Sixteen bytes at a time, in SSE2, which every x86-64 processor has. The
// arithmetic is on whole numbers, so each lane gives exactly the byte the
// plain loops give.

__m128i load(const unsigned char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

__m128i choose(__m128i mask, __m128i ifSet, __m128i ifClear) {
  return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}

__m128i magnitude16(__m128i value) { return _mm_max_epi16(value, _mm_sub_epi16(_mm_setzero_si128(), value)); }

// paethPredictor's choice for eight samples widened to 16 bits.
__m128i paethHalf(__m128i left, __m128i above, __m128i aboveLeft) {
  const __m128i fromAboveLeft = _mm_sub_epi16(above, aboveLeft);
  const __m128i fromLeft = _mm_sub_epi16(left, aboveLeft);
  const __m128i toLeft = magnitude16(fromAboveLeft);
  const __m128i toAbove = magnitude16(fromLeft);
  const __m128i toAboveLeft = magnitude16(_mm_add_epi16(fromAboveLeft, fromLeft));
  const __m128i notLeft = _mm_or_si128(_mm_cmpgt_epi16(toLeft, toAbove), _mm_cmpgt_epi16(toLeft, toAboveLeft));
  const __m128i nearer = choose(_mm_cmpgt_epi16(toAbove, toAboveLeft), aboveLeft, above);
  return choose(notLeft, nearer, left);
}

__m128i paethPredictions(__m128i left, __m128i above, __m128i aboveLeft) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = paethHalf(_mm_unpacklo_epi8(left, zero), _mm_unpacklo_epi8(above, zero),
                                _mm_unpacklo_epi8(aboveLeft, zero));
  const __m128i high = paethHalf(_mm_unpackhi_epi8(left, zero), _mm_unpackhi_epi8(above, zero),
                                 _mm_unpackhi_epi8(aboveLeft, zero));
  return _mm_packus_epi16(low, high);
}

// The floor of the mean of two bytes: _mm_avg_epu8 rounds halves up.
__m128i meanDown(__m128i a, __m128i b) {
  return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

// The measure of sixteen filtered bytes added into two 64-bit lanes: a byte
// read as signed has the magnitude min(byte, 256 - byte).
void addMeasure(__m128i& sum, __m128i filtered) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i magnitudes = _mm_min_epu8(filtered, _mm_sub_epi8(zero, filtered));
  sum = _mm_add_epi64(sum, _mm_sad_epu8(magnitudes, zero));
}

std::size_t laneTotal(__m128i sum) {
  return static_cast<std::size_t>(_mm_cvtsi128_si64(sum)) +
         static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sum, sum)));
}

// The Paeth filter from byte `from` (at least one pixel in) in steps of
// sixteen; returns where the plain loop goes on.
std::size_t paethSixteens(const unsigned char* row, const unsigned char* previous, std::size_t from,
                          std::size_t rowBytes, std::size_t pixelBytes, unsigned char* to) {
  std::size_t i = from;
  for (; i + 16 <= rowBytes; i += 16) {
    const __m128i predicted =
        paethPredictions(load(row + i - pixelBytes), load(previous + i), load(previous + i - pixelBytes));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), _mm_sub_epi8(load(row + i), predicted));
  }
  return i;
}

// The five measures of bytes `from` (at least one pixel in) onwards in steps
// of sixteen, added to `sums`; returns where the plain loop goes on.
std::size_t measureSixteens(const unsigned char* row, const unsigned char* previous, std::size_t from,
                            std::size_t rowBytes, std::size_t pixelBytes, std::size_t sums[5]) {
  __m128i none = _mm_setzero_si128(), sub = none, up = none, average = none, paeth = none;
  std::size_t i = from;
  for (; i + 16 <= rowBytes; i += 16) {
    const __m128i x = load(row + i), left = load(row + i - pixelBytes);
    const __m128i above = load(previous + i), aboveLeft = load(previous + i - pixelBytes);
    addMeasure(none, x);
    addMeasure(sub, _mm_sub_epi8(x, left));
    addMeasure(up, _mm_sub_epi8(x, above));
    addMeasure(average, _mm_sub_epi8(x, meanDown(left, above)));
    addMeasure(paeth, _mm_sub_epi8(x, paethPredictions(left, above, aboveLeft)));
  }
  sums[0] += laneTotal(none);
  sums[1] += laneTotal(sub);
  sums[2] += laneTotal(up);
  sums[3] += laneTotal(average);
  sums[4] += laneTotal(paeth);
  return i;
}
#else
std::size_t paethSixteens(const unsigned char*, const unsigned char*, std::size_t from, std::size_t, std::size_t,
                          unsigned char*) {
  return from;
}
std::size_t measureSixteens(const unsigned char*, const unsigned char*, std::size_t from, std::size_t, std::size_t,
                            std::size_t*) {
  return from;
}
#endif

}  // namespace

void filterPngRow(PngFilter filter, const unsigned char* row, const unsigned char* previous, std::size_t rowBytes,
                  std::size_t pixelBytes, unsigned char* out) {
  out[0] = static_cast<unsigned char>(filter);
  unsigned char* const to = out + 1;
  const std::size_t lead = pixelBytes < rowBytes ? pixelBytes : rowBytes;  // bytes with no pixel to their left
  auto above = [&](std::size_t i) -> int { return previous != nullptr ? previous[i] : 0; };
  switch (filter) {
    case PngFilter::None:
      std::memcpy(to, row, rowBytes);
      return;
    case PngFilter::Sub:
      std::memcpy(to, row, lead);
      for (std::size_t i = lead; i < rowBytes; ++i) to[i] = static_cast<unsigned char>(row[i] - row[i - pixelBytes]);
      return;
    case PngFilter::Up:
      for (std::size_t i = 0; i < rowBytes; ++i) to[i] = static_cast<unsigned char>(row[i] - above(i));
      return;
    case PngFilter::Average:
      for (std::size_t i = 0; i < lead; ++i) to[i] = static_cast<unsigned char>(row[i] - (above(i) >> 1));
      for (std::size_t i = lead; i < rowBytes; ++i) {
        to[i] = static_cast<unsigned char>(row[i] - ((row[i - pixelBytes] + above(i)) >> 1));
      }
      return;
    case PngFilter::Paeth:
      for (std::size_t i = 0; i < lead; ++i) to[i] = static_cast<unsigned char>(row[i] - above(i));
      for (std::size_t i = previous != nullptr ? paethSixteens(row, previous, lead, rowBytes, pixelBytes, to) : lead;
           i < rowBytes; ++i) {
        to[i] = static_cast<unsigned char>(
            row[i] - paethPredictor(row[i - pixelBytes], above(i), above(i - pixelBytes)));
      }
      return;
  }
}

PngFilter filterPngRowAdaptive(const unsigned char* row, const unsigned char* previous, std::size_t rowBytes,
                               std::size_t pixelBytes, unsigned char* out, std::vector<unsigned char>& scratch) {
  // The five measures in one pass over the row, without writing the trial
  // rows: each byte's five predictions are what filterPngRow subtracts, so
  // the sums, and the choice, are those of filtering the row five times.
  // This is most of a PNG output's work beside the deflate.
  if (previous == nullptr) {  // the first row: PNG's row of zeros above it
    scratch.assign(rowBytes, 0);
    previous = scratch.data();
  }
  const std::size_t lead = pixelBytes < rowBytes ? pixelBytes : rowBytes;
  std::size_t sums[5] = {0, 0, 0, 0, 0};
  auto measure = [](int difference) -> std::size_t {
    const unsigned byte = static_cast<unsigned char>(difference);
    return byte < 128 ? byte : 256u - byte;
  };
  // No pixel to the left: left and above-left count as 0.
  for (std::size_t i = 0; i < lead; ++i) {
    const int x = row[i], above = previous[i];
    sums[0] += measure(x);
    sums[1] += measure(x);
    sums[2] += measure(x - above);
    sums[3] += measure(x - (above >> 1));
    sums[4] += measure(x - above);
  }
  for (std::size_t i = measureSixteens(row, previous, lead, rowBytes, pixelBytes, sums); i < rowBytes; ++i) {
    const int x = row[i], left = row[i - pixelBytes], above = previous[i], aboveLeft = previous[i - pixelBytes];
    sums[0] += measure(x);
    sums[1] += measure(x - left);
    sums[2] += measure(x - above);
    sums[3] += measure(x - ((left + above) >> 1));
    // paethPredictor's choice with the distances written out and no
    // branches, which lets the compiler keep this loop straight.
    const int toLeft = std::abs(above - aboveLeft);
    const int toAbove = std::abs(left - aboveLeft);
    const int toAboveLeft = std::abs(left + above - 2 * aboveLeft);
    const int nearer = toAbove <= toAboveLeft ? above : aboveLeft;
    const int paeth = toLeft <= toAbove && toLeft <= toAboveLeft ? left : nearer;
    sums[4] += measure(x - paeth);
  }
  // The least sum; ties go to the lower type.
  int chosen = 0;
  for (int filter = 1; filter < 5; ++filter)
    if (sums[filter] < sums[chosen]) chosen = filter;
  const auto filter = static_cast<PngFilter>(chosen);
  filterPngRow(filter, row, previous, rowBytes, pixelBytes, out);
  return filter;
}
