// SPDX-License-Identifier: Apache-2.0
// The worker pool: its size from the CPU affinity, a task's exception back
// at the caller, and work that still completes, byte for byte the same, when
// the system gives fewer threads or none.
#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "band_runner.h"
#include "convert_file.h"
#include "whole_image_rows.h"
#include "pipeline_support.h"
#include "settings.h"
#include "worker_pool.h"

namespace {

using namespace pipeline_test;

// Makes real threads for the first `allowed` calls, then fails as a
// process at its thread limit does; counts the calls.
struct ThreadBudget {
  int allowed;
  // Shared, so every copy of the budget and each maker handed to a pool count in the same place,
  // and the total can still be read after the pool is gone.
  std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);

  WorkerPool::ThreadMaker maker() const {
    // Captures copies of both values, not the budget itself, so the maker stays valid whatever
    // becomes of the struct it came from.
    return [allowed = allowed, calls = calls](std::function<void()> entry) {
      // fetch_add gives the count before this call: with allowed = 1, call 0 makes a thread and
      // call 1 throws. Refused calls are counted too, so the count tells how often the pool asked,
      // not how many threads it got.
      if (calls->fetch_add(1) >= allowed) throw std::system_error(EAGAIN, std::generic_category(), "no thread");
      return std::thread(std::move(entry));
    };
  }
};

TEST(WorkerPoolSize, FollowsTheProcessorsTheProcessMayRunOn) {
  cpu_set_t saved;
  CPU_ZERO(&saved);
  // Pid 0 means the calling thread. The mask is kept because the test narrows it further down and
  // has to put it back.
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  EXPECT_EQ(usableCpus(), static_cast<unsigned>(CPU_COUNT(&saved)));
  // As under `taskset -c N`: one processor, one.
  int first = 0;
  while (!CPU_ISSET(first, &saved)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  // Held in a local so that the old mask is back before the value is checked. Left pinned, this
  // thread and the threads it starts later would all share one processor.
  const unsigned pinned = usableCpus();
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
  EXPECT_EQ(pinned, 1u);
}

TEST(WorkerPool, ATaskThatThrowsComesBackAtItsWait) {
  WorkerPool pool(1);
  // The throw happens on the pool's thread. tryStart itself still returns a valid task, and the
  // exception is kept until somebody waits.
  WorkerPool::Task task = pool.tryStart([] { throw std::runtime_error("broken task"); });
  ASSERT_TRUE(task);
  EXPECT_THROW(
      {
        try {
          task.wait();
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "broken task");
          // Thrown on so that EXPECT_THROW can check the type; the catch around it is only there
          // to compare the text.
          throw;
        }
      },
      std::runtime_error);
  // The thread that ran it goes on serving.
  std::atomic<bool> ran{false};
  // With a pool of one, a task can be had here only if the throwing task gave its thread back.
  WorkerPool::Task next = pool.tryStart([&] { ran = true; });
  ASSERT_TRUE(next);
  next.wait();
  EXPECT_TRUE(ran);
}

TEST(WorkerPool, ThreadsAreMadeOnceAndKept) {
  // The budget is far above need, so a pool that made a new thread for each task would show up in
  // the count instead of failing.
  ThreadBudget budget{100};
  std::set<std::thread::id> seen;
  {
    // Room for two threads, yet each task is waited for before the next starts, so one thread is
    // enough. The single call counted below shows that the second is not made in advance.
    WorkerPool pool(2, budget.maker());
    for (int i = 0; i < 50; ++i) {
      std::thread::id id;
      WorkerPool::Task task = pool.tryStart([&] { id = std::this_thread::get_id(); });
      ASSERT_TRUE(task);
      // Must come before id is read: the worker writes to it through a reference, and the variable
      // ends with this round of the loop.
      task.wait();
      seen.insert(id);
    }
  }
  EXPECT_EQ(budget.calls->load(), 1);
  EXPECT_EQ(seen.size(), 1u);
  // The tasks ran on a thread of the pool, not on the caller.
  EXPECT_EQ(seen.count(std::this_thread::get_id()), 0u);
}

// A task only starts where a thread is free: never queued behind another.
TEST(WorkerPool, NoThreadFreeMeansNoTask) {
  // One thread, which the spinning task keeps until release is set; that makes the refusal below
  // certain rather than a matter of timing.
  WorkerPool pool(1);
  std::atomic<bool> release{false};
  WorkerPool::Task busy = pool.tryStart([&] {
    while (!release) std::this_thread::yield();
  });
  ASSERT_TRUE(busy);
  EXPECT_FALSE(pool.tryStart([] {}));
  // Has to precede the wait, which would otherwise never return.
  release = true;
  busy.wait();
  EXPECT_TRUE(pool.tryStart([] {}));
  // A pool of size zero is legal and simply has no task to give.
  EXPECT_FALSE(WorkerPool(0).tryStart([] {}));
}

TEST(WorkerPool, GoingWaitsForTheTaskUnderWay) {
  std::atomic<bool> done{false};
  {
    // The task handle is declared after the pool and so is destroyed before it. The test does not
    // care which of the two destructors waits, only that the task is over when the scope has been
    // left.
    WorkerPool pool(1);
    WorkerPool::Task task = pool.tryStart([&] {
      // Long enough that the scope normally ends while the task still runs; without a wait, done
      // would then still be false.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      done = true;
    });
    ASSERT_TRUE(task);
  }
  EXPECT_TRUE(done);
}

// shareWork runs on as many threads as it gets, down to the caller's alone,
// and brings back what one of them threw once all have stopped. Each run of
// the work waits (a while at most) for the others, so that no thread is done
// and handed a second run before the last is asked for.
TEST(ShareWork, TakesTheThreadsThereAre) {
  // The pool may hold three threads each time. Only the budget changes, from the caller working
  // alone to three helpers beside it.
  for (const int allowed : {0, 1, 3}) {
    SCOPED_TRACE("threads to be had: " + std::to_string(allowed));
    ThreadBudget budget{allowed};
    WorkerPool pool(3, budget.maker());
    // Numbers the arrivals from 0 and holds each one until 1 + allowed have come, the one being
    // the caller.
    const auto gathered = [&](std::atomic<int>& arrived) {
      const int index = arrived.fetch_add(1);
      // The deadline turns a missing thread into a wrong count below instead of a test that hangs.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (arrived.load() < 1 + allowed && std::chrono::steady_clock::now() < until) std::this_thread::yield();
      return index;
    };
    std::atomic<int> runs{0};
    std::atomic<int> claimed{0};
    shareWork(&pool, [&] {
      gathered(runs);
      // All runs draw from one counter, and each stops at its first number of 1000 or more. Four
      // runs therefore leave it at 1004, which is why the check asks for at least 1000.
      while (claimed.fetch_add(1) < 1000) {
      }
    });
    EXPECT_EQ(runs.load(), 1 + allowed);
    EXPECT_GE(claimed.load(), 1000);

    std::atomic<int> calls{0};
    EXPECT_THROW(shareWork(&pool,
                           [&] {
                             // The last to arrive has index allowed, so exactly one run throws,
                             // and only after the others have started. With no helper that is the
                             // caller itself; otherwise it may be any of the threads.
                             if (gathered(calls) == allowed) throw std::runtime_error("one part failed");
                           }),
                 std::runtime_error);
    EXPECT_EQ(calls.load(), 1 + allowed);
  }
}

ColorSpace builtInSpace(bool output) {
  // No parameter file is named, so set-up fills both spaces from the built-in values; the flag
  // picks which one is returned.
  EngineSettings settings;
  settings.verbosity = 0;
  ColorSpace in, out;
  setUpParameters(settings, standardEngineMessages(), in, out);
  return output ? out : in;
}

const ColorConversion& builtInConversion() {
  // Built on the first call and kept until the program ends, so the reference stays valid for all
  // tests.
  static const ColorConversion conversion(builtInSpace(false), builtInSpace(true), 0.0);
  return conversion;
}

// Supplies the test gradient as rows of RGB bytes, and on request fails partway through the image.
class GradientSource final : public RowSource {
 public:
  explicit GradientSource(std::uint32_t width, bool throws = false) : width_(width), throws_(throws) {}
  bool read(JSAMPARRAY rows, std::uint32_t first, std::uint32_t count) override {
    // The read that starts at row 0 succeeds and a later one throws, so the failure meets a run
    // already under way.
    if (throws_ && first > 0) throw std::runtime_error("source broke");
    for (std::uint32_t r = 0; r < count; ++r)
      for (std::uint32_t x = 0; x < width_; ++x) {
        // r counts within the band while first + r is the row in the image, so the pixels do not
        // depend on how the rows are cut into bands.
        const Rgb8 p = gradient(x, first + r);
        rows[r][3 * x] = p.r;
        rows[r][3 * x + 1] = p.g;
        rows[r][3 * x + 2] = p.b;
      }
    return true;
  }

 private:
  std::uint32_t width_;
  bool throws_;
};

// Accepts the write that starts at row 0 and throws on a later one, the counterpart of the failing
// source.
class ThrowingSink final : public RowSink {
 public:
  bool failed() const override { return false; }
  void write(JSAMPARRAY, std::uint32_t first, std::uint32_t) override {
    if (first > 0) throw std::runtime_error("sink broke");
  }
  void finish() override {}
  int descriptor() const override { return -1; }
};

// Discards all rows, so that in a failing run only the source can be the cause.
class NullSink final : public RowSink {
 public:
  bool failed() const override { return false; }
  void write(JSAMPARRAY, std::uint32_t, std::uint32_t) override {}
  void finish() override {}
  int descriptor() const override { return -1; }
};

// Either side of the band runner failing comes out of runBands, with the
// other side stopped: no hang, no std::terminate.
TEST(BandRunnerOnThePool, EitherSideThrowingComesOutOfTheRun) {
  WorkerPool pool(1);
  {
    GradientSource source(8);
    ThrowingSink sink;
    // The 2000 rows must be more than one band holds: only a call with first above 0 throws.
    EXPECT_THROW(runBands(&pool, 8, 2000, source, sink, builtInConversion().rows()), std::runtime_error);
  }
  {
    GradientSource source(8, true);
    NullSink sink;
    EXPECT_THROW(runBands(&pool, 8, 2000, source, sink, builtInConversion().rows()), std::runtime_error);
  }
  // The pool is whole afterwards.
  GradientSource source(8);
  NullSink sink;
  EXPECT_TRUE(runBands(&pool, 8, 2000, source, sink, builtInConversion().rows()));
}

TEST(WholeImageRowsOnThePool, FewerThreadsGiveTheSameRows) {
  // 301 rows cannot be shared evenly by two or four threads, and a row of 37 pixels takes 111
  // bytes, not a multiple of four.
  const std::uint32_t width = 37, height = 301;
  std::vector<unsigned char> input(3 * width * height);
  std::vector<JSAMPROW> inputRows(height);
  std::vector<std::uint32_t> raster(width * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    inputRows[y] = input.data() + 3 * width * y;
    for (std::uint32_t x = 0; x < width; ++x) {
      const Rgb8 p = gradient(x, y);
      inputRows[y][3 * x] = p.r;
      inputRows[y][3 * x + 1] = p.g;
      inputRows[y][3 * x + 2] = p.b;
      // The raster is stored bottom row first, with red in the lowest byte and an opaque alpha in
      // the highest. The pixel at x = 0, y = 0 lands at index 300 * 37 = 11100.
      raster[(height - 1 - y) * width + x] = p.r | p.g << 8 | p.b << 16 | 0xFFu << 24;
    }
  }
  // Converts the same picture from one of its two layouts. Exactly one of the two input pointers
  // is set, and a null workers means no pool at all.
  const auto convert = [&](WorkerPool* workers, bool tiff) {
    std::vector<unsigned char> output(3 * width * height);
    std::vector<unsigned char*> outputRows(height);
    for (std::uint32_t y = 0; y < height; ++y) outputRows[y] = output.data() + 3 * width * y;
    convertImageByRows(workers, width, height, tiff ? nullptr : inputRows.data(), tiff ? raster.data() : nullptr,
                       outputRows.data(), builtInConversion(), Console(0));
    return output;
  };
  for (const bool tiff : {false, true}) {
    SCOPED_TRACE(tiff ? "TIFF raster" : "JPEG rows");
    // The run without a pool is first checked against the reference conversion, then serves as the
    // yardstick for the runs with one.
    const std::vector<unsigned char> alone = convert(nullptr, tiff);
    Picture expected = convertWithBuiltInSpaces([&] {
      Picture p;
      p.width = width;
      p.height = height;
      for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) p.pixels.push_back(gradient(x, y));
      return p;
    }());
    std::vector<unsigned char> expectedBytes;
    for (const Rgb8& p : expected.pixels) expectedBytes.insert(expectedBytes.end(), {p.r, p.g, p.b});
    EXPECT_EQ(alone, expectedBytes);
    for (const int allowed : {0, 1, 3}) {
      ThreadBudget budget{allowed};
      WorkerPool pool(3, budget.maker());
      EXPECT_EQ(convert(&pool, tiff), alone) << allowed << " threads";
    }
  }
}

// Whole files through every streamed pair: a pool that cannot make a single
// thread gives the files of one that can.
TEST(ConvertFileOnThePool, NoThreadToBeHadGivesTheSameFiles) {
  ScratchDir dir;
  JpegFixture fixture;
  fixture.width = 300;
  fixture.height = 700;
  writeFile(dir / "in.jpg", makeJpeg(fixture));
  writeRgbTiff(dir / "in.tif", 300, 700, gradient);
  struct Case {
    const char* input;
    int inputFormat;
    int outputFormat;
    const char* suffix;
  };
  const Case cases[] = {{"in.jpg", FORMAT_JPEG, FORMAT_JPEG, ".jpg"}, {"in.jpg", FORMAT_JPEG, FORMAT_TIFF, ".tif"},
                        {"in.jpg", FORMAT_JPEG, FORMAT_BMP, ".bmp"},  {"in.tif", FORMAT_TIFF, FORMAT_JPEG, ".jpg"},
                        {"in.tif", FORMAT_TIFF, FORMAT_TIFF, ".tif"}, {"in.tif", FORMAT_TIFF, FORMAT_BMP, ".bmp"}};
  const Console console(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " -> " + c.suffix);
    std::vector<Bytes> outputs;
    // The order matters below: outputs[0] comes from the pool with a thread, outputs[1] from the
    // one without.
    for (const int allowed : {1, 0}) {
      ThreadBudget budget{allowed};
      WorkerPool pool(1, budget.maker());
      PipelineSettings settings;
      settings.outputFormat = c.outputFormat;
      settings.workers = &pool;
      FileJob job;
      job.inputName = (dir / c.input).string();
      job.inputFormat = c.inputFormat;
      // The budget is part of the name, so the two runs do not write to the same file.
      job.outputName = (dir / ("out" + std::to_string(allowed) + c.suffix)).string();
      convertFile(job, settings, builtInConversion(), console);
      // Without this, a conversion that never turned to the pool would pass, as both runs would be
      // the same.
      EXPECT_GE(budget.calls->load(), 1) << "the pool was not asked for a thread";
      outputs.push_back(readFile(job.outputName));
    }
    // Two empty files would also compare equal.
    ASSERT_FALSE(outputs[0].empty());
    EXPECT_EQ(outputs[0], outputs[1]);
  }
}

}  // namespace
