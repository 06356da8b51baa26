// SPDX-License-Identifier: Apache-2.0
// Where the threads of a band pipeline meet: how far the reading, the
// converting and the writing have got, band by band, and the waits on it.
// The 8-bit and the 16-bit band runners share it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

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
