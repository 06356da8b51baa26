// SPDX-License-Identifier: Apache-2.0
// The 16-bit band runner on its own, on one thread and on two: every row
// converted exactly as the whole picture at once, each row written once in
// order, and a stop where the source or the sink fails.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "convert16.h"
#include "engine_io.h"
#include "pipeline_support.h"
#include "tiff16_bands.h"
#include "worker_pool.h"

namespace {

using namespace pipeline_test;

std::uint16_t sample(std::uint32_t x, std::uint32_t y, unsigned s) {
  return static_cast<std::uint16_t>((x * 4099u + y * 257u * 13u + s * 21011u + x * y * 31u) & 0xFFFFu);
}

// Rows of sample(x, y, s) in bands of `bandHeight`; fails at row `failAt`.
class PaintedRows final : public SixteenBitRowSource {
 public:
  PaintedRows(std::uint32_t width, std::uint32_t bandHeight, std::uint32_t failAt = UINT32_MAX)
      : width_(width), bandHeight_(bandHeight), failAt_(failAt) {}
  std::uint32_t bandHeight() const override { return bandHeight_; }
  bool read(std::uint16_t* rgb, std::uint32_t first, std::uint32_t count) override {
    if (first + count > failAt_) return false;
    for (std::uint32_t r = 0; r < count; ++r)
      for (std::uint32_t x = 0; x < width_; ++x)
        for (unsigned s = 0; s < 3; ++s) *rgb++ = sample(x, first + r, s);
    return true;
  }

 private:
  std::uint32_t width_, bandHeight_, failAt_;
};

// Keeps what it is given; fails (or throws) once `failAfter` rows are in.
class KeptRows final : public SixteenBitRowSink {
 public:
  KeptRows(std::uint32_t width, std::uint32_t failAfter = UINT32_MAX, bool throws = false)
      : rowSamples_(3 * static_cast<std::size_t>(width)), failAfter_(failAfter), throws_(throws) {}
  bool failed() const override { return rows_ >= failAfter_; }
  void write(const std::uint16_t* rgb, std::uint32_t first, std::uint32_t count) override {
    if (throws_ && rows_ + count > failAfter_) throw std::runtime_error("the disk is gone");
    EXPECT_EQ(first, rows_) << "rows in order, each once";
    samples.insert(samples.end(), rgb, rgb + rowSamples_ * count);
    rows_ += count;
  }
  void finish() override { ++finished; }
  std::vector<std::uint16_t> samples;
  int finished = 0;

 private:
  std::size_t rowSamples_;
  std::uint32_t rows_ = 0, failAfter_;
  bool throws_;
};

std::vector<std::uint16_t> convertedWhole(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint16_t> rgb;
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x)
      for (unsigned s = 0; s < 3; ++s) rgb.push_back(sample(x, y, s));
  builtInConverter16().convertRow(rgb.data(), rgb.data(), rgb.size() / 3);
  return rgb;
}

// 0: the calling thread alone; 1: one pool thread besides it.
class SixteenBitBandRunner : public testing::TestWithParam<unsigned> {
 protected:
  WorkerPool workers{GetParam()};
};

TEST_P(SixteenBitBandRunner, EveryRowAsTheWholePictureConverted) {
  struct Case {
    std::uint32_t width, height, bandHeight;
  };
  for (const Case c : {Case{1, 1, 64}, Case{23, 64, 64}, Case{23, 65, 64}, Case{31, 203, 16}, Case{5, 500, 7}}) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " in bands of " << c.bandHeight);
    PaintedRows source(c.width, c.bandHeight);
    KeptRows sink(c.width);
    EXPECT_TRUE(runSixteenBitBands(&workers, builtInConverter16(), c.width, c.height, source, sink));
    EXPECT_TRUE(sink.samples == convertedWhole(c.width, c.height));
    EXPECT_EQ(sink.finished, 1);
  }
}

TEST_P(SixteenBitBandRunner, AnUnreadableBandStopsTheRunUnfinished) {
  PaintedRows source(9, 16, 100);
  KeptRows sink(9);
  EXPECT_FALSE(runSixteenBitBands(&workers, builtInConverter16(), 9, 300, source, sink));
  EXPECT_EQ(sink.finished, 0);
  EXPECT_LE(sink.samples.size(), 3u * 9 * 96);
}

TEST_P(SixteenBitBandRunner, AFailedSinkTakesNoMoreRowsButEveryBandIsRead) {
  // The source fails in the last band: that counts, the sink's fault is older.
  PaintedRows lateFault(9, 16, 290);
  KeptRows sink(9, 32);
  EXPECT_FALSE(runSixteenBitBands(&workers, builtInConverter16(), 9, 300, lateFault, sink));
  EXPECT_EQ(sink.samples.size(), 3u * 9 * 32);

  PaintedRows source(9, 16);
  KeptRows failing(9, 32);
  EXPECT_TRUE(runSixteenBitBands(&workers, builtInConverter16(), 9, 300, source, failing));
  EXPECT_EQ(failing.samples.size(), 3u * 9 * 32);
  EXPECT_EQ(failing.finished, 0);
}

TEST_P(SixteenBitBandRunner, WhatTheSinkThrowsComesOutHere) {
  PaintedRows source(9, 16);
  KeptRows sink(9, 40, true);
  EXPECT_THROW(runSixteenBitBands(&workers, builtInConverter16(), 9, 300, source, sink), std::runtime_error);
}

INSTANTIATE_TEST_SUITE_P(Threads, SixteenBitBandRunner, testing::Values(0u, 1u),
                         [](const testing::TestParamInfo<unsigned>& info) {
                           return info.param == 0 ? std::string("CallingThreadAlone") : std::string("WithAPoolThread");
                         });

}  // namespace
