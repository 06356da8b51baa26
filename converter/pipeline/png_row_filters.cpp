// SPDX-License-Identifier: Apache-2.0
#include "png_row_filters.h"

#include <cstdlib>
#include <cstring>

namespace {

unsigned char paethPredictor(int left, int above, int aboveLeft) {
  const int estimate = left + above - aboveLeft;
  const int toLeft = std::abs(estimate - left);
  const int toAbove = std::abs(estimate - above);
  const int toAboveLeft = std::abs(estimate - aboveLeft);
  if (toLeft <= toAbove && toLeft <= toAboveLeft) return static_cast<unsigned char>(left);
  return static_cast<unsigned char>(toAbove <= toAboveLeft ? above : aboveLeft);
}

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
      for (std::size_t i = lead; i < rowBytes; ++i) {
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
  for (std::size_t i = lead; i < rowBytes; ++i) {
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
