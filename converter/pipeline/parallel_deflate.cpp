// SPDX-License-Identifier: Apache-2.0
#include "parallel_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <utility>

#include "worker_pool.h"

namespace {

constexpr std::size_t kWindow = 32 * 1024;  // deflate's reach back
constexpr std::size_t kMinBlock = kWindow;
constexpr std::size_t kMaxBlock = 64u << 20;  // far below zlib's uInt counts
// Blocks started and not yet handed to the sink, beyond one per thread: the
// bound on memory when the pool is large.
constexpr std::size_t kMaxThreadsUsed = 7;

// The two header bytes a single zlib stream at these settings starts with:
// a 32 KB window, and the level named as zlib names it.
void zlibHeader(int level, int strategy, unsigned char out[2]) {
  unsigned header = (Z_DEFLATED + ((15 - 8) << 4)) << 8;
  const unsigned levelFlags = strategy >= Z_HUFFMAN_ONLY || level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  header |= levelFlags << 6;
  header += 31 - header % 31;
  out[0] = static_cast<unsigned char>(header >> 8);
  out[1] = static_cast<unsigned char>(header & 0xff);
}

// Makes vector elements without setting them: a block's buffers are
// written whole before they are read, and clearing a quarter megabyte for
// nothing, block after block, shows in the time.
template <typename T>
struct UnsetAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UnsetAllocator<U>;
  };
  UnsetAllocator() = default;
  template <typename U>
  UnsetAllocator(const UnsetAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

using Buffer = std::vector<unsigned char, UnsetAllocator<unsigned char>>;

// Spare buffer sets kept beyond those in use: enough for the blocks in flight.
constexpr std::size_t kMaxSpares = 8;

}  // namespace

// The buffers of blocks that are gone, for the next blocks: a fresh quarter
// megabyte costs the system a page fault on every page. A block gives its
// buffers back when the last holder lets it go, on whichever thread that is.
struct ParallelDeflate::Spares {
  struct Set {
    Buffer input, raw, output;
  };
  std::mutex mutex;
  std::vector<Set> sets;

  Set take() {
    std::lock_guard<std::mutex> lock(mutex);
    if (sets.empty()) return {};
    Set set = std::move(sets.back());
    sets.pop_back();
    return set;
  }
  void give(Set set) noexcept {
    set.input.clear();
    set.raw.clear();
    set.output.clear();
    try {
      std::lock_guard<std::mutex> lock(mutex);
      if (sets.size() < kMaxSpares) sets.push_back(std::move(set));
    } catch (...) {  // not kept: freed instead
    }
  }
};

struct ParallelDeflate::Block {
  explicit Block(std::shared_ptr<Spares> from) : spares(std::move(from)) {
    if (!spares) return;
    Spares::Set set = spares->take();
    input = std::move(set.input);
    raw = std::move(set.raw);
    output = std::move(set.output);
  }
  ~Block() {
    if (spares) spares->give({std::move(input), std::move(raw), std::move(output)});
  }
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;

  std::shared_ptr<Spares> spares;
  Buffer input;
  std::vector<unsigned char> dictionary;  // the data just before `input`, up to 32 KB
  bool first = false;  // its output starts with the stream's header
  bool last = false;
  int level = 6;
  int strategy = Z_DEFAULT_STRATEGY;

  // Made from rows: `input` is made by the task. `raw` holds the raw row
  // above the block's own rows (when `hasAbove`) and then those rows, the
  // ones whose stream bytes begin in this block; `inputBytes` is the
  // length of the block's data.
  std::shared_ptr<const RowFilterStep> step;
  Buffer raw;
  bool hasAbove = false;
  std::size_t ownRows = 0;
  std::size_t inputBytes = 0;
  std::size_t headBytes = 0;  // of `input`, before the first own row's: the block before's overflow
  std::shared_ptr<Block> previous;  // its data ends where this block's begins
  // Stream bytes of the last row beyond the block's end: the next block's head.
  std::vector<unsigned char> overflow;
  bool madeWell = false;             // `input` and `overflow` are whole
  std::atomic<bool> made{false};     // the above are final (set once)

  Buffer output;  // raw deflate, ending on a byte boundary; the header before the first
  std::uint32_t adler = 1;            // of `input` alone
  std::string error;
  std::atomic<bool> done{false};

  // Runs on a pool thread or the caller's; everything it meets becomes
  // `error`, never an exception out of the thread.
  void compress() noexcept {
    try {
      if (step) makeInputFromRows();
      if (error.empty()) compressOrFail();
    } catch (const std::bad_alloc&) {
      error = "out of memory while compressing";
    } catch (...) {
      error = "compression failed";
    }
    announceMade();  // the next block waits for it even when this one failed
    previous.reset();  // not a chain of blocks held back to the first
    done.store(true, std::memory_order_release);
  }

 private:
  void announceMade() noexcept {
    if (made.load(std::memory_order_relaxed)) return;
    made.store(true, std::memory_order_release);
    made.notify_all();
  }

  // Filters the block's own rows into place, then waits for the block
  // before to have made its data: the head of this block's data is that
  // block's overflow, and its last 32 KB are this block's dictionary.
  void makeInputFromRows() {
    const std::size_t rowBytes = step->rowBytes, streamBytes = step->streamBytes;
    const std::size_t made = headBytes + ownRows * streamBytes;
    if (made < inputBytes || (made > inputBytes && made - inputBytes >= streamBytes)) {
      error = "compression failed: the rows do not fill the block";
      return;
    }
    input.resize(made);
    if (ownRows > 0) {
      unsigned char* rows = raw.data() + (hasAbove ? rowBytes : 0);
      step->filter(hasAbove ? raw.data() : nullptr, rows, ownRows, input.data() + headBytes);
    }
    raw.clear();
    overflow.assign(input.begin() + static_cast<std::ptrdiff_t>(inputBytes), input.end());
    input.resize(inputBytes);
    if (previous) {
      previous->made.wait(false, std::memory_order_acquire);
      if (!previous->madeWell) {
        error = "compression failed";  // the block before says why
        return;
      }
      if (previous->overflow.size() != headBytes) {
        error = "compression failed: the rows do not fill the block";
        return;
      }
      std::copy(previous->overflow.begin(), previous->overflow.end(), input.begin());
      const Buffer& before = previous->input;
      dictionary.assign(before.end() - static_cast<std::ptrdiff_t>(std::min(before.size(), kWindow)), before.end());
      previous.reset();
    } else if (headBytes != 0) {
      error = "compression failed: the rows do not fill the block";
      return;
    }
    madeWell = true;
    announceMade();
  }

  void compressOrFail() {
    adler = static_cast<std::uint32_t>(adler32_z(1, input.data(), input.size()));
    z_stream zs{};
    const int init = deflateInit2(&zs, level, Z_DEFLATED, -15, 8, strategy);
    if (init != Z_OK) {
      error = init == Z_MEM_ERROR ? "out of memory while compressing" : "the compression settings were refused";
      return;
    }
    struct End {
      z_stream* zs;
      ~End() { deflateEnd(zs); }
    } end{&zs};
    if (!dictionary.empty() &&
        deflateSetDictionary(&zs, dictionary.data(), static_cast<uInt>(dictionary.size())) != Z_OK) {
      error = "compression failed";
      return;
    }
    // deflateBound leaves out the flush's marker and the stream's trailer,
    // which the last block's output gets: room for them and a little more.
    output.resize(deflateBound(&zs, static_cast<uLong>(input.size())) + 64);
    std::size_t produced = 0;
    if (first) {
      zlibHeader(level, strategy, output.data());
      produced = 2;
    }
    zs.next_in = input.data();
    zs.avail_in = static_cast<uInt>(input.size());
    for (;;) {
      zs.next_out = output.data() + produced;
      zs.avail_out = static_cast<uInt>(output.size() - produced);
      const int rc = deflate(&zs, last ? Z_FINISH : Z_SYNC_FLUSH);
      produced = output.size() - zs.avail_out;
      if (last ? rc == Z_STREAM_END : rc == Z_OK && zs.avail_out != 0) break;
      if ((rc != Z_OK && rc != Z_BUF_ERROR) || zs.avail_out != 0) {
        error = "compression failed";
        return;
      }
      output.resize(output.size() + output.size() / 2 + 64);  // out of room: not expected, but never fatal
    }
    output.resize(produced);
  }
};

ParallelDeflate::ParallelDeflate(WorkerPool* pool, DeflateSettings settings, Sink sink)
    : pool_(pool), settings_(settings), sink_(std::move(sink)), spares_(std::make_shared<Spares>()) {
  settings_.blockBytes = std::clamp(settings_.blockBytes, kMinBlock, kMaxBlock);
  const std::size_t threads = pool_ != nullptr ? std::min<std::size_t>(pool_->capacity(), kMaxThreadsUsed) : 0;
  maxStarted_ = threads + 1;
  if (settings_.level < 0 || settings_.level > 9) error_ = "the compression level must be 0 to 9";
}

ParallelDeflate::~ParallelDeflate() {
  // Each task waits for its work's end as it goes.
  started_.clear();
}

void ParallelDeflate::fail(std::string error) {
  if (error_.empty()) error_ = std::move(error);
}

bool ParallelDeflate::send(const unsigned char* data, std::size_t size) {
  bool taken = false;
  try {
    taken = sink_(data, size);
  } catch (const std::bad_alloc&) {
    fail("out of memory while writing the compressed data");
    return false;
  } catch (...) {
  }
  if (!taken) fail("the compressed data could not be written");
  return taken;
}

DeflateStatus ParallelDeflate::write(const unsigned char* data, std::size_t size) {
  if (error_.empty() && finished_) fail("data written after the end of the stream");
  if (error_.empty() && rows_) fail("bytes written to a stream of rows");
  try {
    while (error_.empty() && size > 0) {
      if (!filling_) {
        filling_ = std::make_shared<Block>(spares_);
        filling_->input.reserve(settings_.blockBytes);
      }
      Buffer& input = filling_->input;
      const std::size_t take = std::min(size, settings_.blockBytes - input.size());
      input.insert(input.end(), data, data + take);
      data += take;
      size -= take;
      if (input.size() == settings_.blockBytes) startBlock(false);
    }
  } catch (const std::bad_alloc&) {
    fail("out of memory while compressing");
  }
  return {error_};
}

DeflateStatus ParallelDeflate::finish() {
  if (error_.empty() && finished_) fail("the stream was ended twice");
  if (!error_.empty()) return {error_};
  finished_ = true;
  try {
    if (rows_ && !filling_) newRowBlock(nullptr);  // the rest of the last row's bytes, or nothing
    startBlock(true);  // perhaps empty: it still ends the deflate data
    while (error_.empty() && !started_.empty()) deliver(true);
  } catch (const std::bad_alloc&) {
    fail("out of memory while compressing");
  }
  return {error_};
}

void ParallelDeflate::startBlock(bool last) {
  std::shared_ptr<Block> block = filling_ ? std::move(filling_) : std::make_shared<Block>(spares_);
  filling_.reset();
  block->first = !anyStarted_;
  anyStarted_ = true;
  block->last = last;
  block->level = settings_.level;
  block->strategy = settings_.strategy;
  if (rows_) {
    block->inputBytes = last ? rowsWritten_ * rows_->streamBytes - fillingStart_ : settings_.blockBytes;
    // Its own rows are the last ones written.
    block->headBytes = block->ownRows == 0 ? block->inputBytes
                                           : (rowsWritten_ - block->ownRows) * rows_->streamBytes - fillingStart_;
    block->previous = std::move(lastStarted_);
    lastStarted_ = block;
    fillingStart_ += block->inputBytes;
  } else {
    block->dictionary = history_;
    const Buffer& input = block->input;
    if (input.size() >= kWindow) {
      history_.assign(input.end() - kWindow, input.end());
    } else {
      history_.insert(history_.end(), input.begin(), input.end());
      if (history_.size() > kWindow) history_.erase(history_.begin(), history_.end() - kWindow);
    }
  }
  WorkerPool::Task task;
  if (pool_ != nullptr) task = pool_->tryStart([block] { block->compress(); });
  if (!task) block->compress();  // no thread free: the caller's turn
  started_.push_back({std::move(block), std::move(task)});
  deliver(false);
  while (error_.empty() && started_.size() > maxStarted_) deliver(true);
}

void ParallelDeflate::deliver(bool wait) {
  while (error_.empty() && !started_.empty()) {
    Block& block = *started_.front().block;
    if (!wait && !block.done.load(std::memory_order_acquire)) return;
    wait = false;
    try {
      started_.front().task.wait();
    } catch (...) {  // compress() lets nothing out; kept for safety's sake
      fail("compression failed");
    }
    if (!block.error.empty()) fail(block.error);
    if (!error_.empty()) return;
    adler_ = static_cast<std::uint32_t>(adler32_combine(adler_, block.adler, static_cast<z_off_t>(block.input.size())));
    if (block.last) {
      for (int shift = 24; shift >= 0; shift -= 8) block.output.push_back(static_cast<unsigned char>(adler_ >> shift));
    }
    if (!send(block.output.data(), block.output.size())) return;
    started_.pop_front();
  }
}

bool ParallelDeflate::takeRows(RowFilterStep step) {
  if (anyStarted_ || filling_ || rows_ || step.rowBytes == 0 || step.streamBytes == 0 ||
      step.streamBytes > settings_.blockBytes || !step.filter)
    return false;
  rows_ = std::make_shared<const RowFilterStep>(std::move(step));
  return true;
}

void ParallelDeflate::newRowBlock(const unsigned char* above) {
  filling_ = std::make_shared<Block>(spares_);
  Block& block = *filling_;
  block.step = rows_;
  // Its own rows begin within one block's length, and one more may straddle its end.
  block.raw.reserve((settings_.blockBytes / rows_->streamBytes + 2) * rows_->rowBytes);
  if (above != nullptr) {
    block.raw.assign(above, above + rows_->rowBytes);
    block.hasAbove = true;
  }
}

DeflateStatus ParallelDeflate::writeRow(const unsigned char* row) {
  if (error_.empty() && finished_) fail("data written after the end of the stream");
  if (error_.empty() && !rows_) fail("a row written to a stream of bytes");
  if (!error_.empty()) return {error_};
  try {
    if (!filling_) newRowBlock(nullptr);
    Block& block = *filling_;
    block.raw.insert(block.raw.end(), row, row + rows_->rowBytes);
    ++block.ownRows;
    ++rowsWritten_;
    // The block's data is whole once the rows reach its end; a row begins
    // in every block, for a stream row is no longer than a block.
    if (rowsWritten_ * rows_->streamBytes >= fillingStart_ + settings_.blockBytes) {
      std::shared_ptr<Block> full = filling_;
      newRowBlock(full->raw.data() + full->raw.size() - rows_->rowBytes);  // before its task frees the rows
      std::shared_ptr<Block> next = std::move(filling_);
      filling_ = std::move(full);
      startBlock(false);
      filling_ = std::move(next);
    }
  } catch (const std::bad_alloc&) {
    fail("out of memory while compressing");
  }
  return {error_};
}

std::vector<unsigned char> deflateWhole(const unsigned char* data, std::size_t size, DeflateSettings settings,
                                        WorkerPool* pool) {
  std::vector<unsigned char> stream;
  ParallelDeflate writer(pool, settings, [&](const unsigned char* bytes, std::size_t count) {
    stream.insert(stream.end(), bytes, bytes + count);
    return true;
  });
  if (!writer.write(data, size).ok() || !writer.finish().ok()) return {};
  return stream;
}
