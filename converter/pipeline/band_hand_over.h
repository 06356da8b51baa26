// SPDX-License-Identifier: Apache-2.0
// Where the threads of a band pipeline meet: how far the reading, the
// converting and the writing have got, band by band, and the waits on it.
// The 8-bit and the 16-bit band runners share it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "worker_pool.h"

struct BandHandOver {
  std::mutex mutex;
  std::condition_variable changed;
  std::uint32_t read = 0;     // bands whose rows are all read
  std::uint32_t helped = 0;   // bands the reading thread has stopped converting
  std::uint32_t written = 0;  // bands the sink is done with
  bool abandoned = false;     // the source stopped early: write nothing more

  // Waits until `ready()` holds under the lock; false once abandoned.
  template <typename Ready>
  bool waitFor(Ready ready) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return abandoned || ready(); });
    return !abandoned;
  }
  // Changes the counts under the lock and wakes the other thread.
  template <typename Update>
  void update(Update apply) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      apply();
    }
    changed.notify_all();
  }
};

// The reading on this thread and the writing on a pool thread, meeting in
// `handOver`. `read` and `write` return false when they stop early; either
// side stopping or throwing abandons the hand-over, so that the other never
// waits for bands that will not come. A reader's exception comes out in
// preference to the writer's. When no pool thread can be had, `alone` does
// the whole picture on this thread instead.
template <typename Read, typename Write, typename Alone>
bool readHereWriteOnPool(WorkerPool* workers, BandHandOver& handOver, Read read, Write write, Alone alone) {
  const auto abandon = [&] { handOver.update([&] { handOver.abandoned = true; }); };
  WorkerPool::Task writing;
  if (workers != nullptr) writing = workers->tryStart([&] {
      try {
        write();
      } catch (...) {
        abandon();
        throw;
      }
    });
  if (!writing) return alone();
  bool complete = false;
  try {
    complete = read();
  } catch (...) {
    abandon();
    try {
      writing.wait();
    } catch (...) {  // the reader's exception is the one that comes out
    }
    throw;
  }
  if (!complete) abandon();
  writing.wait();
  return complete;
}
