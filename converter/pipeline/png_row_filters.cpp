// SPDX-License-Identifier: Apache-2.0
#include "png_row_filters.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

unsigned char paethPredictor(int left, int above, int aboveLeft) {
  const int estimate = left + above - aboveLeft;
  const int toLeft = std::abs(estimate - left);
  const int toAbove = std::abs(estimate - above);
  const int toAboveLeft = std::abs(estimate - aboveLeft);
  if (toLeft <= toAbove && toLeft <= toAboveLeft) return static_cast<unsigned char>(left);
  return static_cast<unsigned char>(toAbove <= toAboveLeft ? above : aboveLeft);
}

// The measure of a filtered row: its bytes as signed values, summed by size.
std::size_t signedSum(const unsigned char* bytes, std::size_t count) {
  std::size_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += bytes[i] < 128 ? bytes[i] : 256u - bytes[i];
  return sum;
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
  scratch.resize(1 + rowBytes);
  // The best row so far is in `best`; each further filter is tried in the
  // other buffer, and the two change places when it wins.
  unsigned char* best = out;
  unsigned char* trial = scratch.data();
  filterPngRow(PngFilter::None, row, previous, rowBytes, pixelBytes, best);
  std::size_t bestSum = signedSum(best + 1, rowBytes);
  PngFilter chosen = PngFilter::None;
  for (PngFilter filter : {PngFilter::Sub, PngFilter::Up, PngFilter::Average, PngFilter::Paeth}) {
    filterPngRow(filter, row, previous, rowBytes, pixelBytes, trial);
    const std::size_t sum = signedSum(trial + 1, rowBytes);
    if (sum < bestSum) {
      bestSum = sum;
      chosen = filter;
      std::swap(best, trial);
    }
  }
  if (best != out) std::memcpy(out, best, 1 + rowBytes);
  return chosen;
}
