// SPDX-License-Identifier: Apache-2.0
// The PNG row filters: every filter reads back through libpng to the rows it
// was given, and the adaptive choice picks what libpng's own writer picks and
// what filtering the row five times picks.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "parallel_deflate.h"
#include "png_chunk_support.h"
#include "png_row_filters.h"

namespace {

using png_chunks::Bytes;

struct PictureKind {
  const char* name;
  int bitDepth;
  int colourType;
  std::size_t samples;  // per pixel
};

void PrintTo(const PictureKind& kind, std::ostream* out) { *out << kind.name; }

constexpr std::uint32_t kWidth = 61, kHeight = 24;

std::size_t rowBytes(const PictureKind& kind) { return (kWidth * kind.samples * kind.bitDepth + 7) / 8; }
std::size_t pixelBytes(const PictureKind& kind) {
  const std::size_t bits = kind.samples * kind.bitDepth;
  return bits < 8 ? 1 : bits / 8;
}

// Rows of four sorts in turn, so that each filter has rows it suits: a ramp
// with grain, noise, a flat run, and the row above plus a little.
Bytes pictureRows(const PictureKind& kind) {
  const std::size_t bytes = rowBytes(kind);
  Bytes rows(bytes * kHeight);
  std::uint32_t noise = 2463534242u;
  auto next = [&] {
    noise ^= noise << 13;
    noise ^= noise >> 17;
    noise ^= noise << 5;
    return noise;
  };
  for (std::size_t y = 0; y < kHeight; ++y) {
    unsigned char* row = &rows[y * bytes];
    for (std::size_t i = 0; i < bytes; ++i) {
      switch (y % 4) {
        case 0: row[i] = static_cast<unsigned char>(3 * i + y + next() % 5); break;
        case 1: row[i] = static_cast<unsigned char>(next() >> 7); break;
        case 2: row[i] = static_cast<unsigned char>(0x40 + y); break;
        default: row[i] = static_cast<unsigned char>(row[i - bytes] + next() % 3); break;
      }
    }
    // The bits after the last pixel are not the picture's: readers clear them.
    const std::size_t usedBits = kWidth * kind.samples * kind.bitDepth % 8;
    if (usedBits != 0) row[bytes - 1] &= static_cast<unsigned char>(0xff00u >> usedBits);
  }
  return rows;
}

// Every row filtered by `filter`, or by the adaptive choice when null.
Bytes filterRows(const PictureKind& kind, const Bytes& rows, const PngFilter* filter, std::set<int>* chosen = nullptr) {
  const std::size_t bytes = rowBytes(kind);
  Bytes out((1 + bytes) * kHeight);
  std::vector<unsigned char> scratch;
  for (std::size_t y = 0; y < kHeight; ++y) {
    const unsigned char* above = y > 0 ? &rows[(y - 1) * bytes] : nullptr;
    unsigned char* to = &out[y * (1 + bytes)];
    if (filter != nullptr) {
      filterPngRow(*filter, &rows[y * bytes], above, bytes, pixelBytes(kind), to);
    } else {
      const PngFilter picked = filterPngRowAdaptive(&rows[y * bytes], above, bytes, pixelBytes(kind), to, scratch);
      EXPECT_EQ(static_cast<int>(picked), to[0]);
      if (chosen != nullptr) chosen->insert(to[0]);
    }
  }
  return out;
}

const PictureKind kKinds[] = {
    {"gray2", 2, PNG_COLOR_TYPE_GRAY, 1},    {"gray8", 8, PNG_COLOR_TYPE_GRAY, 1},
    {"grayAlpha8", 8, PNG_COLOR_TYPE_GRAY_ALPHA, 2}, {"rgb8", 8, PNG_COLOR_TYPE_RGB, 3},
    {"rgba8", 8, PNG_COLOR_TYPE_RGB_ALPHA, 4}, {"rgb16", 16, PNG_COLOR_TYPE_RGB, 3},
    {"rgba16", 16, PNG_COLOR_TYPE_RGB_ALPHA, 4},
};

class PngRowFilters : public ::testing::TestWithParam<PictureKind> {};

TEST_P(PngRowFilters, EveryFilterReadsBackThroughLibpng) {
  const PictureKind& kind = GetParam();
  const Bytes rows = pictureRows(kind);
  const PngFilter none = PngFilter::None, sub = PngFilter::Sub, up = PngFilter::Up, average = PngFilter::Average,
                  paeth = PngFilter::Paeth;
  for (const PngFilter* filter : {&none, &sub, &up, &average, &paeth, static_cast<const PngFilter*>(nullptr)}) {
    const Bytes filtered = filterRows(kind, rows, filter);
    Bytes png = png_chunks::pngStart(kWidth, kHeight, kind.bitDepth, kind.colourType);
    const Bytes stream = deflateWhole(filtered.data(), filtered.size(), DeflateSettings{6});
    png_chunks::appendChunk(png, "IDAT", stream.data(), stream.size());
    png_chunks::appendChunk(png, "IEND", nullptr, 0);
    Bytes back;
    const std::string filterName = filter != nullptr ? std::to_string(static_cast<int>(*filter)) : "adaptive";
    ASSERT_EQ(png_chunks::readRows(png, back), "") << "filter " << filterName;
    EXPECT_TRUE(back == rows) << "filter " << filterName;
  }
}

// libpng's writer with all filters allowed: its image data, inflated, is
// byte for byte the adaptive filter's rows.
TEST_P(PngRowFilters, AdaptiveChoiceIsLibpngsChoice) {
  const PictureKind& kind = GetParam();
  const Bytes rows = pictureRows(kind);
  std::set<int> chosen;
  const Bytes ours = filterRows(kind, rows, nullptr, &chosen);
  EXPECT_GE(chosen.size(), 3u) << "the picture should call for several filters";

  Bytes png;
  png_structp write = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(write);
  if (setjmp(png_jmpbuf(write))) {
    png_destroy_write_struct(&write, &info);
    FAIL() << "libpng could not write the file";
  }
  png_set_write_fn(
      write, &png,
      [](png_structp p, png_bytep data, size_t size) {
        auto* out = static_cast<Bytes*>(png_get_io_ptr(p));
        out->insert(out->end(), data, data + size);
      },
      [](png_structp) {});
  png_set_IHDR(write, info, kWidth, kHeight, kind.bitDepth, kind.colourType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(write, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_write_info(write, info);
  for (std::uint32_t y = 0; y < kHeight; ++y) png_write_row(write, &rows[y * rowBytes(kind)]);
  png_write_end(write, info);
  png_destroy_write_struct(&write, &info);

  const Bytes stream = png_chunks::imageData(png);
  Bytes theirs(ours.size());
  uLongf size = theirs.size();
  ASSERT_EQ(uncompress(theirs.data(), &size, stream.data(), stream.size()), Z_OK);
  ASSERT_EQ(size, theirs.size());
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    const std::size_t at = y * (1 + rowBytes(kind));
    EXPECT_EQ(ours[at], theirs[at]) << "filter of row " << y;
  }
  EXPECT_TRUE(ours == theirs);
}

// The choice made in one pass is the plain rule: filter the row five times
// and keep the least sum of the bytes read as signed, ties to the lower type.
TEST_P(PngRowFilters, AdaptiveChoiceIsTheLeastSumOfTheFiveFilteredRows) {
  const PictureKind& kind = GetParam();
  const Bytes rows = pictureRows(kind);
  const std::size_t bytes = rowBytes(kind);
  std::vector<unsigned char> scratch;
  for (std::size_t y = 0; y < kHeight; ++y) {
    const unsigned char* row = &rows[y * bytes];
    const unsigned char* above = y > 0 ? row - bytes : nullptr;
    Bytes best;
    std::size_t bestSum = 0;
    for (int type = 0; type < 5; ++type) {
      Bytes trial(1 + bytes);
      filterPngRow(static_cast<PngFilter>(type), row, above, bytes, pixelBytes(kind), trial.data());
      std::size_t sum = 0;
      for (std::size_t i = 1; i < trial.size(); ++i) sum += trial[i] < 128 ? trial[i] : 256u - trial[i];
      if (best.empty() || sum < bestSum) {
        best = trial;
        bestSum = sum;
      }
    }
    Bytes chosen(1 + bytes);
    filterPngRowAdaptive(row, above, bytes, pixelBytes(kind), chosen.data(), scratch);
    EXPECT_TRUE(chosen == best) << "row " << y << ": type " << int{chosen[0]} << ", the plain rule's " << int{best[0]};
  }
}

// The Paeth filter sixteen bytes at a time against the rule as written, for
// every left, above and above-left byte: with a "pixel" of 16 bytes, each of
// a row's last 16 bytes has its own three neighbours.
TEST(PngRowFilters, PaethForEveryNeighbourIsTheRule) {
  constexpr std::size_t kLanes = 16;
  auto rule = [](int left, int above, int aboveLeft) {
    const int estimate = left + above - aboveLeft;
    const int toLeft = std::abs(estimate - left), toAbove = std::abs(estimate - above),
              toAboveLeft = std::abs(estimate - aboveLeft);
    if (toLeft <= toAbove && toLeft <= toAboveLeft) return left;
    return toAbove <= toAboveLeft ? above : aboveLeft;
  };
  unsigned char row[2 * kLanes], above[2 * kLanes], out[1 + 2 * kLanes];
  std::size_t wrong = 0;
  for (int left = 0; left < 256; ++left) {
    for (int up = 0; up < 256; ++up) {
      for (int upLeft = 0; upLeft < 256; upLeft += kLanes) {
        for (std::size_t lane = 0; lane < kLanes; ++lane) {
          row[lane] = static_cast<unsigned char>(left);
          row[kLanes + lane] = static_cast<unsigned char>(left * 7 + up * 3 + lane);  // the byte filtered
          above[lane] = static_cast<unsigned char>(upLeft + lane);
          above[kLanes + lane] = static_cast<unsigned char>(up);
        }
        filterPngRow(PngFilter::Paeth, row, above, 2 * kLanes, kLanes, out);
        for (std::size_t lane = 0; lane < kLanes; ++lane) {
          const int predicted = rule(left, up, static_cast<int>(upLeft + lane));
          wrong += out[1 + kLanes + lane] != static_cast<unsigned char>(row[kLanes + lane] - predicted);
        }
      }
    }
  }
  EXPECT_EQ(wrong, 0u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PngRowFilters, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<PictureKind>& info) { return std::string(info.param.name); });

}  // namespace
