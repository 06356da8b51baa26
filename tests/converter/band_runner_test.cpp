// SPDX-License-Identifier: Apache-2.0
// The band runner and the BMP sink, against the plain per-pixel conversion
// and the whole-picture BMP writer.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "band_runner.h"
#include "bitmap.h"
#include "output_file.h"
#include "pipeline_support.h"
#include "settings.h"
#include "worker_pool.h"

namespace {

using namespace pipeline_test;

// Sets up both spaces on each call and hands back one of them, so builtInConversion() calls it
// twice.
ColorSpace builtInSpace(bool output) {
  EngineSettings settings;
  settings.verbosity = 0;
  ColorSpace in, out;
  setUpParameters(settings, standardEngineMessages(), in, out);
  return output ? out : in;
}

const ColorConversion& builtInConversion() {
  // Built on first use and then shared by the tests as a const reference; the language makes this
  // initialization happen once even with several threads.
  static const ColorConversion conversion(builtInSpace(false), builtInSpace(true), 0.0);
  return conversion;
}

// Rows of gradient(x, y); stops (returns false) at row `stopAt`.
class GradientSource final : public RowSource {
 public:
  // The default limit lies far beyond the heights used here, so such a source never stops.
  GradientSource(std::uint32_t width, std::uint32_t stopAt = UINT32_MAX) : width_(width), stopAt_(stopAt) {}
  bool read(JSAMPARRAY rows, std::uint32_t first, std::uint32_t count) override {
    // A band that reaches past the limit is refused whole: with a limit of 100, rows 96 to 127
    // give 128 > 100 and none of them is filled.
    if (first + count > stopAt_) return false;
    for (std::uint32_t r = 0; r < count; ++r)
      for (std::uint32_t x = 0; x < width_; ++x) {
        // The colour depends on the row's place in the picture, not in the band, so a band read or
        // written at the wrong place changes the pixels.
        const Rgb8 p = gradient(x, first + r);
        rows[r][3 * x] = p.r;
        rows[r][3 * x + 1] = p.g;
        rows[r][3 * x + 2] = p.b;
      }
    return true;
  }

 private:
  std::uint32_t width_, stopAt_;
};

// Collects the rows it is given, top row first, and how.
class CollectingSink final : public RowSink {
 public:
  explicit CollectingSink(std::uint32_t width) { picture.width = width; }
  bool failed() const override { return false; }
  void write(JSAMPARRAY rows, std::uint32_t first, std::uint32_t count) override {
    firstRows.push_back(first);
    // The height so far is the next row due: after two bands of 32 rows the next must start at 64.
    // A gap, a repeat or a swap shows here.
    EXPECT_EQ(first, picture.height) << "bands out of order or missing";
    // The pixels are copied out at once, so nothing depends on the runner's buffers after write()
    // returns.
    for (std::uint32_t r = 0; r < count; ++r)
      for (std::uint32_t x = 0; x < picture.width; ++x)
        picture.pixels.push_back({rows[r][3 * x], rows[r][3 * x + 1], rows[r][3 * x + 2]});
    picture.height += count;
  }
  // Counted and not just noted, so a test can tell one call from two and from none.
  void finish() override { ++finished; }
  // No file stands behind this sink, so there is no descriptor to give.
  int descriptor() const override { return -1; }

  Picture picture;
  std::vector<std::uint32_t> firstRows;
  int finished = 0;
};

// Must fill the pixels in the order CollectingSink does, top row first, since the tests compare
// the two vectors directly.
Picture gradientPicture(std::uint32_t width, std::uint32_t height) {
  Picture p;
  p.width = width;
  p.height = height;
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) p.pixels.push_back(gradient(x, y));
  return p;
}

using Runner = bool (*)(std::uint32_t, std::uint32_t, RowSource&, RowSink&, const PixelConverter&);

bool onAPoolThread(std::uint32_t width, std::uint32_t height, RowSource& source, RowSink& sink,
                   const PixelConverter& converter) {
  // One worker besides the calling thread. The pool lives for this call only, so each run starts
  // with a fresh one.
  WorkerPool workers(1);
  return runBands(&workers, width, height, source, sink, converter);
}

// The system refuses the sink's thread: the bands run on the caller alone.
bool withNoThreadToBeHad(std::uint32_t width, std::uint32_t height, RowSource& source, RowSink& sink,
                         const PixelConverter& converter) {
  // The second argument starts the pool's threads. It throws what std::thread's own constructor
  // throws when the system has no thread to give, a std::system_error.
  WorkerPool workers(1, [](std::function<void()>) -> std::thread {
    throw std::system_error(EAGAIN, std::generic_category(), "no thread");
  });
  return runBands(&workers, width, height, source, sink, converter);
}

bool withoutAPool(std::uint32_t width, std::uint32_t height, RowSource& source, RowSink& sink,
                  const PixelConverter& converter) {
  return runBands(nullptr, width, height, source, sink, converter);
}

// Two threads; a pool that gives no thread, or none at all; and the calling
// thread alone (the batch helpers).
class BandRunner : public ::testing::TestWithParam<Runner> {};

TEST_P(BandRunner, EveryRowOnceInOrderConvertedAsPixelByPixel) {
  // One band, band sizes at their bounds, and many bands with a short last one.
  for (const std::uint32_t height : {1u, 31u, 32u, 33u, 65u, 200u, 1000u, 1601u}) {
    SCOPED_TRACE("height " + std::to_string(height));
    GradientSource source(7);
    CollectingSink sink(7);
    // The parameter is the way of running, so all the ways must give the same rows for each
    // height.
    EXPECT_TRUE(GetParam()(7, height, source, sink, builtInConversion().rows()));
    EXPECT_EQ(sink.finished, 1);
    // A wrong number of rows ends the test here, before the longer comparison of pixels.
    ASSERT_EQ(sink.picture.height, height);
    EXPECT_EQ(sink.picture.pixels, convertWithBuiltInSpaces(gradientPicture(7, height)).pixels);
  }
}

TEST_P(BandRunner, ASourceThatStopsEndsTheRunWithoutFinish) {
  GradientSource source(5, 100);
  CollectingSink sink(5);
  // The source stops at row 100 of 400, so the run must report failure and leave finish()
  // uncalled; otherwise a cut picture could pass for a whole one.
  EXPECT_FALSE(GetParam()(5, 400, source, sink, builtInConversion().rows()));
  EXPECT_EQ(sink.finished, 0);
  // At most 100, not exactly: the source refuses the whole band that crosses the limit, so the
  // rows written end where the last full band ended.
  EXPECT_LE(sink.picture.height, 100u);
}

// runBandsOnThisThread takes no pool and already has the Runner signature, so it needs no wrapper
// like the others.
INSTANTIATE_TEST_SUITE_P(TwoThreadsAndOne, BandRunner,
                         ::testing::Values(&onAPoolThread, &withNoThreadToBeHad, &withoutAPool,
                                           &runBandsOnThisThread));

// The BMP sink's file equals the whole-picture writer's for the same rows:
// widths with every row padding (0 to 3 bytes), one band and several.
TEST(BmpSink, WritesTheBytesOfTheWholePictureWriter) {
  // BMP rows are filled up to a multiple of 4 bytes: widths 1, 2, 3 and 4 take 3, 6, 9 and 12
  // bytes and need 1, 2, 3 and 0 more.
  for (const std::uint32_t width : {1u, 2u, 3u, 4u, 5u, 333u}) {
    for (const std::uint32_t height : {1u, 70u, 129u}) {
      SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
      ScratchDir dir;
      const Picture converted = convertWithBuiltInSpaces(gradientPicture(width, height));
      std::vector<unsigned char> rows;
      for (const Rgb8& p : converted.pixels) rows.insert(rows.end(), {p.r, p.g, p.b});
      ASSERT_EQ(write24BitBmpFile((dir / "whole.bmp").c_str(), width, height, rows.data(), 1), 1);

      OutputFile output((dir / "banded.bmp").string());
      GradientSource source(width);
      BmpSink sink(output, width, height);
      EXPECT_TRUE(onAPoolThread(width, height, source, sink, builtInConversion().rows()));
      // The file is read back only after close(), which also gives the final word on whether the
      // writing worked.
      EXPECT_TRUE(sink.close());
      EXPECT_EQ(sink.messages(), "");
      EXPECT_EQ(readFile(dir / "banded.bmp"), readFile(dir / "whole.bmp"));
    }
  }
}

TEST(BmpSink, HoldsTheWritersTextAndLeavesNoFile) {
  ScratchDir dir;
  // The directory "missing" is never made, so the file cannot be opened.
  const std::string name = (dir / "missing" / "a.bmp").string();
  OutputFile output(name);
  GradientSource source(9);
  BmpSink sink(output, 9, 40);
  EXPECT_TRUE(sink.failed());
  // The run still succeeds, because the source gave every row. The sink's failure is reported by
  // failed() and close(), so a caller must ask the sink as well.
  EXPECT_TRUE(onAPoolThread(9, 40, source, sink, builtInConversion().rows()));
  EXPECT_FALSE(sink.close());
  EXPECT_EQ(sink.messages(), "Error opening file " + name + "\n");
  // Neither the file nor its directory may have been made along the way.
  EXPECT_TRUE(dir.entries().empty());
}

}  // namespace
