// SPDX-License-Identifier: Apache-2.0
// One zlib stream (a PNG's IDAT data) compressed on the run's worker pool.
//
// The bytes arrive in bands of any size and are cut into fixed blocks. Each
// block is its own raw deflate run, primed with the last 32 KB of the block
// before it as its dictionary, so the matches across the cut are found as a
// single stream would find them; the run ends with a sync flush on a byte
// boundary (the last block with the stream's end), which lets the runs be
// laid one after the other behind one zlib header. Their Adler-32 sums are
// combined into the trailer. The result is one ordinary zlib stream, a few
// bytes per block larger than a single-threaded one at the same level.
//
// The cut does not depend on the bands or on how many threads could be had:
// the same bytes and settings always give the same stream, and a pool with
// no threads (or none free) gives it on the caller's thread alone.
//
// Memory stays bounded: at most a few blocks are compressed or waiting at a
// time; the writer waits for the oldest before it starts another.
//
// The data may also come as raw rows that a filter step turns into the
// stream's rows (a PNG's row filters). The writer then only copies rows into
// the block whose data they begin in, with the raw row above the first, and
// each block's task filters its own rows beside the other blocks' tasks. A
// row whose filtered bytes run past its block's end is finished in the next
// block, which also takes its dictionary from the block before: it waits for
// that block's filtering, never for its deflate. The stream is the one that
// filtering the rows in order and writing them as bytes gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "worker_pool.h"

struct DeflateSettings {
  int level = 6;         // 0 (stored) to 9
  int strategy = 0;      // zlib's Z_DEFAULT_STRATEGY, Z_FILTERED, ...
  std::size_t blockBytes = 256 * 1024;  // the cut; taken as 32 KB to 64 MB
};

// How a write or the stream's end went. Empty `error`: fine.
struct DeflateStatus {
  std::string error;
  bool ok() const { return error.empty(); }
};

// How raw rows become the stream's rows.
struct RowFilterStep {
  std::size_t rowBytes = 0;     // of a raw row
  std::size_t streamBytes = 0;  // of the row it becomes in the stream
  // Turns `count` raw rows at `rows` into their stream rows at `out`.
  // `above` is the raw row before the first, null for the data's first row.
  // Both are the block's own copies, free to be changed in place. Runs on
  // pool threads, several blocks at once: it must share nothing mutable.
  std::function<void(unsigned char* above, unsigned char* rows, std::size_t count, unsigned char* out)> filter;
};

class ParallelDeflate {
 public:
  // Receives the compressed bytes in order, one call for each block: the
  // first begins with the zlib header, the last ends with the trailer, so
  // each call can become one IDAT chunk as it is. False when the bytes could
  // not be taken (a full disk), which ends the stream with an error.
  using Sink = std::function<bool(const unsigned char* data, std::size_t size)>;

  // `pool` may be null: every block is then compressed by the caller.
  ParallelDeflate(WorkerPool* pool, DeflateSettings settings, Sink sink);
  // Waits for the blocks under way; an unfinished stream is dropped.
  ~ParallelDeflate();
  ParallelDeflate(const ParallelDeflate&) = delete;
  ParallelDeflate& operator=(const ParallelDeflate&) = delete;

  // The next bytes of the uncompressed data. After an error every further
  // call returns it again and does nothing.
  DeflateStatus write(const unsigned char* data, std::size_t size);

  // Takes the data as raw rows from now on, each filtered on the pool by
  // `step`. Only before the first write, and only when a stream row fits in
  // one block; false (nothing changed) otherwise, and the caller filters
  // and writes bytes itself.
  bool takeRows(RowFilterStep step);
  // The next raw row (`rowBytes` of the step), after takeRows.
  DeflateStatus writeRow(const unsigned char* row);
  // Compresses what is left, hands out the rest of the stream and its
  // trailer. Call once; write() no more afterwards.
  DeflateStatus finish();

 private:
  struct Block;
  struct Spares;
  // A block and, when a pool thread took it, its task. The task is kept out
  // of the block, which the work holds: dropping a stream waits for its work.
  struct Started {
    std::shared_ptr<Block> block;
    WorkerPool::Task task;
  };
  void startBlock(bool last);
  // A new block to fill with rows; `above` the raw row before its first, or null.
  void newRowBlock(const unsigned char* above);
  // Hands the finished blocks at the front to the sink; with `wait`, first
  // waits for the front block.
  void deliver(bool wait);
  void fail(std::string error);
  bool send(const unsigned char* data, std::size_t size);  // to the sink; false and failed when refused

  WorkerPool* pool_;
  DeflateSettings settings_;
  Sink sink_;
  std::shared_ptr<Spares> spares_;
  std::size_t maxStarted_;  // blocks started and not yet handed out
  std::shared_ptr<Block> filling_;
  std::vector<unsigned char> history_;  // the last 32 KB handed to blocks already started
  std::deque<Started> started_;
  bool anyStarted_ = false;
  // With rows: the step, shared with the blocks' tasks; the rows written;
  // where the filling block's data begins in the stream; the block started
  // last, whose data the next one continues.
  std::shared_ptr<const RowFilterStep> rows_;
  std::size_t rowsWritten_ = 0;
  std::size_t fillingStart_ = 0;
  std::shared_ptr<Block> lastStarted_;
  bool finished_ = false;
  std::uint32_t adler_ = 1;
  std::string error_;
};

// The zlib stream of `data` written in one piece: for tests and measurements.
// Empty on error.
std::vector<unsigned char> deflateWhole(const unsigned char* data, std::size_t size, DeflateSettings settings,
                                        WorkerPool* pool = nullptr);
