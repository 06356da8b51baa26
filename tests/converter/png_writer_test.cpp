// SPDX-License-Identifier: Apache-2.0
// The PNG writer on its own: whatever pool compresses the picture's data, the
// file's bytes are the same, and libpng reads the rows back as written.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "output_file.h"
#include "parallel_deflate.h"
#include "png_chunk_support.h"
#include "png_row_filters.h"
#include "png_sink.h"
#include "png_support.h"
#include "worker_pool.h"

namespace pipeline_test {
namespace {

struct WriterCase {
  const char* name;
  int bitDepth;
  bool alpha;
  bool filters;
  int level;
};

// A sample of pixel (x, y): smooth with grain, as a photograph compresses,
// so that the filters have something to choose between.
unsigned sampleAt(std::uint32_t x, std::uint32_t y, unsigned c, int bitDepth) {
  const std::uint32_t grain = (x * 2654435761u ^ y * 40503u ^ c * 97u) >> 27;
  const unsigned value = (x * (3 + c) + y * (5 - c) + grain) * (bitDepth == 16 ? 131u : 1u);
  return value & (bitDepth == 16 ? 0xffffu : 0xffu);
}

// Writes the picture and returns the file's bytes; empty (and
// a failure recorded) when the writer reports a fault.
Bytes writtenFile(const fs::path& path, const PngOutputDescription& description, WorkerPool* workers) {
  OutputFile output(path.string());
  PngWriter writer;
  const std::string started = writer.start(output, description, workers);
  EXPECT_EQ(started, "");
  if (!started.empty()) return {};
  const unsigned samples = description.alpha ? 4 : 3;
  std::vector<std::uint8_t> row8(writer.rowBytes());
  std::vector<std::uint16_t> row16(writer.rowBytes() / 2);
  for (std::uint32_t y = 0; y < description.height; ++y) {
    for (std::uint32_t x = 0; x < description.width; ++x) {
      for (unsigned c = 0; c < samples; ++c) {
        const unsigned v = sampleAt(x, y, c, description.bitDepth);
        if (description.bitDepth == 16) row16[samples * x + c] = static_cast<std::uint16_t>(v);
        else row8[samples * x + c] = static_cast<std::uint8_t>(v);
      }
    }
    const std::string fault = writer.writeRow(description.bitDepth == 16 ? static_cast<const void*>(row16.data())
                                                                           : static_cast<const void*>(row8.data()));
    EXPECT_EQ(fault, "");
    if (!fault.empty()) return {};
  }
  EXPECT_EQ(writer.close(), "");
  EXPECT_TRUE(output.commit());
  return readFile(path);
}

class PngWriterPools : public ::testing::TestWithParam<WriterCase> {};

TEST_P(PngWriterPools, GiveTheSameBytesThatDecodeToTheRowsWritten) {
  const WriterCase& p = GetParam();
  PngOutputDescription description;
  // Large enough for several blocks of the compressor at every depth.
  description.width = 700;
  description.height = 400;
  description.bitDepth = p.bitDepth;
  description.alpha = p.alpha;
  description.filters = p.filters;
  description.level = p.level;
  ScratchDir dir;
  const Bytes alone = writtenFile(dir / "alone.png", description, nullptr);
  ASSERT_FALSE(alone.empty());
  for (unsigned threads : {0u, 1u, 2u}) {
    WorkerPool pool(threads);
    EXPECT_EQ(writtenFile(dir / "pooled.png", description, &pool), alone) << threads << " threads";
  }

  const DecodedPng decoded = readPng(dir / "alone.png");
  ASSERT_EQ(decoded.width, description.width);
  ASSERT_EQ(decoded.height, description.height);
  EXPECT_EQ(decoded.bitDepth, p.bitDepth);
  const unsigned samples = p.alpha ? 4 : 3;
  ASSERT_EQ(decoded.channels, static_cast<int>(samples));
  std::vector<unsigned> expected;
  for (std::uint32_t y = 0; y < description.height; ++y)
    for (std::uint32_t x = 0; x < description.width; ++x)
      for (unsigned c = 0; c < samples; ++c) expected.push_back(sampleAt(x, y, c, p.bitDepth));
  EXPECT_EQ(decoded.samples, expected);
}

INSTANTIATE_TEST_SUITE_P(
    PngWriter, PngWriterPools,
    ::testing::Values(WriterCase{"Rgb8Adaptive", 8, false, true, 1}, WriterCase{"Rgb8NoFilter", 8, false, false, 9},
                      WriterCase{"Rgba16Adaptive", 16, true, true, 6}, WriterCase{"Rgb8Stored", 8, false, true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct LayoutCase {
  const char* name;
  std::uint32_t width, height;
  int bitDepth;
  bool alpha;
  bool filters;
};

void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.name; }

class PngWriterLayouts : public ::testing::TestWithParam<LayoutCase> {};

// The pool's blocks filter the rows, yet the picture's data is the stream of
// the rows filtered one after the other and compressed as bytes, at widths
// that put the cut in a row, on a row's end, and rows as long as a block or
// longer (which the writer filters itself).
TEST_P(PngWriterLayouts, ImageDataIsTheRowsFilteredInOrder) {
  const LayoutCase& p = GetParam();
  PngOutputDescription description;
  description.width = p.width;
  description.height = p.height;
  description.bitDepth = p.bitDepth;
  description.alpha = p.alpha;
  description.filters = p.filters;
  description.level = 1;
  ScratchDir dir;
  WorkerPool pool(2);
  const Bytes file = writtenFile(dir / "pooled.png", description, &pool);
  ASSERT_FALSE(file.empty());

  const unsigned samples = p.alpha ? 4 : 3;
  const std::size_t sampleBytes = p.bitDepth == 16 ? 2 : 1;
  const std::size_t pixelBytes = samples * sampleBytes, rowBytes = pixelBytes * p.width;
  Bytes row(rowBytes), above(rowBytes), filtered(p.height * (rowBytes + 1)), scratch;
  for (std::uint32_t y = 0; y < p.height; ++y) {
    for (std::size_t i = 0; i < rowBytes / sampleBytes; ++i) {  // the file's order: big end first
      const unsigned v = sampleAt(static_cast<std::uint32_t>(i / samples), y, static_cast<unsigned>(i % samples), p.bitDepth);
      if (sampleBytes == 2) {
        row[2 * i] = static_cast<unsigned char>(v >> 8);
        row[2 * i + 1] = static_cast<unsigned char>(v);
      } else {
        row[i] = static_cast<unsigned char>(v);
      }
    }
    unsigned char* out = filtered.data() + y * (rowBytes + 1);
    const unsigned char* up = y == 0 ? nullptr : above.data();
    if (p.filters) filterPngRowAdaptive(row.data(), up, rowBytes, pixelBytes, out, scratch);
    else filterPngRow(PngFilter::None, row.data(), up, rowBytes, pixelBytes, out);
    above = row;
  }
  const Bytes inOrder = deflateWhole(filtered.data(), filtered.size(), DeflateSettings{1});
  EXPECT_TRUE(png_chunks::imageData(file) == inOrder);
}

// Widths against the compressor's 256 KB blocks: an RGB row of 21845 pixels
// is 64 KB with its filter byte (eight rows fill two blocks exactly, and the
// last block is empty); one of 87381 pixels is a block; one more pixel and
// it is longer than a block.
INSTANTIATE_TEST_SUITE_P(
    PngWriter, PngWriterLayouts,
    ::testing::Values(LayoutCase{"Rgb8", 700, 400, 8, false, true}, LayoutCase{"Rgba8", 333, 500, 8, true, true},
                      LayoutCase{"Rgb16", 611, 300, 16, false, true}, LayoutCase{"Rgba16", 700, 400, 16, true, true},
                      LayoutCase{"Rgb8NoFilter", 700, 400, 8, false, false},
                      LayoutCase{"RowsEndOnTheCut", 21845, 8, 8, false, true},
                      LayoutCase{"RowAsLongAsABlock", 87381, 3, 8, false, true},
                      LayoutCase{"RowLongerThanABlock", 87382, 3, 8, false, true},
                      LayoutCase{"Row16LongerThanABlock", 40000, 3, 16, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PngWriter, RowsMissingOrTooManyAreFaults) {
  ScratchDir dir;
  PngOutputDescription description;
  description.width = 4;
  description.height = 2;
  const std::vector<std::uint8_t> row(12, 7);
  {
    OutputFile output((dir / "short.png").string());
    PngWriter writer;
    ASSERT_EQ(writer.start(output, description), "");
    ASSERT_EQ(writer.writeRow(row.data()), "");
    EXPECT_NE(writer.close(), "");
  }
  {
    OutputFile output((dir / "long.png").string());
    PngWriter writer;
    ASSERT_EQ(writer.start(output, description), "");
    ASSERT_EQ(writer.writeRow(row.data()), "");
    ASSERT_EQ(writer.writeRow(row.data()), "");
    EXPECT_NE(writer.writeRow(row.data()), "");
    EXPECT_NE(writer.close(), "");
  }
  EXPECT_TRUE(dir.entries().empty());
}

}  // namespace
}  // namespace pipeline_test
