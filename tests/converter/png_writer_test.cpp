// SPDX-License-Identifier: Apache-2.0
// The PNG writer on its own: whatever pool compresses the picture's data, the
// file's bytes are the same, and libpng reads the rows back as written.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "output_file.h"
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
