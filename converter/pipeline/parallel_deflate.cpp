// SPDX-License-Identifier: Apache-2.0
#include "parallel_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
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

}  // namespace

struct ParallelDeflate::Block {
  std::vector<unsigned char> input;
  std::vector<unsigned char> dictionary;  // the data just before `input`, up to 32 KB
  bool first = false;  // its output starts with the stream's header
  bool last = false;
  int level = 6;
  int strategy = Z_DEFAULT_STRATEGY;

  std::vector<unsigned char> output;  // raw deflate, ending on a byte boundary; the header before the first
  std::uint32_t adler = 1;            // of `input` alone
  std::string error;
  std::atomic<bool> done{false};

  // Runs on a pool thread or the caller's; everything it meets becomes
  // `error`, never an exception out of the thread.
  void compress() noexcept {
    try {
      compressOrFail();
    } catch (const std::bad_alloc&) {
      error = "out of memory while compressing";
    } catch (...) {
      error = "compression failed";
    }
    done.store(true, std::memory_order_release);
  }

 private:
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
    : pool_(pool), settings_(settings), sink_(std::move(sink)) {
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
  try {
    while (error_.empty() && size > 0) {
      if (!filling_) {
        filling_ = std::make_shared<Block>();
        filling_->input.reserve(settings_.blockBytes);
      }
      std::vector<unsigned char>& input = filling_->input;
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
    startBlock(true);  // perhaps empty: it still ends the deflate data
    while (error_.empty() && !started_.empty()) deliver(true);
  } catch (const std::bad_alloc&) {
    fail("out of memory while compressing");
  }
  return {error_};
}

void ParallelDeflate::startBlock(bool last) {
  std::shared_ptr<Block> block = filling_ ? std::move(filling_) : std::make_shared<Block>();
  filling_.reset();
  block->first = !anyStarted_;
  anyStarted_ = true;
  block->last = last;
  block->level = settings_.level;
  block->strategy = settings_.strategy;
  block->dictionary = history_;
  const std::vector<unsigned char>& input = block->input;
  if (input.size() >= kWindow) {
    history_.assign(input.end() - kWindow, input.end());
  } else {
    history_.insert(history_.end(), input.begin(), input.end());
    if (history_.size() > kWindow) history_.erase(history_.begin(), history_.end() - kWindow);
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
