// SPDX-License-Identifier: Apache-2.0
// The band pipeline: a source hands rows top down in bands, both cores
// convert them, a sink takes them.
//
// The source runs on the calling thread, the sink on a pool thread. A band is
// read, then converted by both threads row by row as each claims them (so
// that the one with less of its own work does more), then written; its slot
// is then free for band + kSlots. Memory: kSlots bands of 32 to 64 rows.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>

#include "fast_convert.h"
#include "pipeline_jpeg.h"
#include "worker_pool.h"

// Takes converted rows, top row first. Runs on the sink's thread.
class RowSink {
 public:
  virtual ~RowSink() = default;
  // Once true, rows are neither converted nor written any more.
  virtual bool failed() const = 0;
  // `count` rows of the picture starting at row `first`.
  virtual void write(JSAMPARRAY rows, std::uint32_t first, std::uint32_t count) = 0;
  // After the last row (only when not failed).
  virtual void finish() = 0;
  // The descriptor whose data may be handed to the disk early; -1 for none.
  virtual int descriptor() const = 0;
};

// Reads the rows of a band from the source; false stops the run of bands.
class RowSource {
 public:
  virtual ~RowSource() = default;
  virtual bool read(JSAMPARRAY rows, std::uint32_t first, std::uint32_t count) = 0;
};

// Runs the bands of a width x height picture from the source through the
// conversion into the sink. False when the source stopped early (the sink
// then gets nothing more and no finish()). On the calling thread alone
// (runBandsOnThisThread) when `workers` is null or has no thread free; what
// the source or the sink throws comes out here once both sides have stopped.
bool runBands(WorkerPool* workers, std::uint32_t width, std::uint32_t height, RowSource& source, RowSink& sink,
              const PixelConverter& converter);

// The same on the calling thread alone, band after band, for callers that
// keep the other core busy with a file of their own.
bool runBandsOnThisThread(std::uint32_t width, std::uint32_t height, RowSource& source, RowSink& sink,
                          const PixelConverter& converter);

// Starts writing an output's data to disk while the rest is still being made,
// so that the flush before it is renamed finds little left to do.
void startWriteBack(int fd);

// The rows of a JPEG decoder that has started decompressing, as a source.
class JpegRowSource final : public RowSource {
 public:
  enum class Outcome { All, DecoderError, RowsMissing };
  explicit JpegRowSource(JpegDecoder& decoder) : decoder_(decoder) {}
  bool read(JSAMPARRAY rows, std::uint32_t first, std::uint32_t count) override;
  Outcome outcome() const { return outcome_; }

 private:
  JpegDecoder& decoder_;
  Outcome outcome_ = Outcome::All;
};
