// SPDX-License-Identifier: Apache-2.0
// The threads that spread one piece of work over the cores: the band
// runner's writer, the whole-image conversion's rows, the preview's rows and
// the preview's own worker. Whoever needs threads is handed a pool by its
// owner (the run, the preview engine); nothing here is process-wide.
//
// A task starts at once on a thread that has nothing to do, or not at all:
// tryStart never queues work behind other work. The callers hand over work
// that talks to their own thread (the band runner's reader and writer wait
// for each other), which must not sit in a queue while the other side waits
// for it. When no thread can be had (all busy, or the system refuses a new
// one), the caller does the work itself, with the same result.
//
// Every thread entry catches what its task throws: nothing reaches
// std::terminate. The exception comes back to the caller at the task's wait().
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The processors this process may run on (its CPU affinity, as `taskset`
// sets it), at least 1.
unsigned usableCpus();

class WorkerPool {
 public:
  // Makes a thread that runs `entry`. Throwing (std::system_error, as
  // std::thread does) or returning a thread that is not joinable means that
  // no thread can be had now. Tests put in one that fails.
  using ThreadMaker = std::function<std::thread(std::function<void()> entry)>;

  class Task;

  // At most `threads` threads, made when first needed and kept until the
  // pool goes. Zero: every task is the caller's.
  explicit WorkerPool(unsigned threads, ThreadMaker maker = {});
  // Waits for the tasks under way, then ends the threads.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  unsigned capacity() const { return capacity_; }

  // Starts `work` at once on a thread of the pool that is free, making one
  // while the pool is below its size. An empty task when no thread can be
  // had: the caller then does the work itself.
  Task tryStart(std::function<void()> work);

 private:
  struct TaskState;
  void serve();

  const unsigned capacity_;
  const ThreadMaker maker_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<TaskState>> queue_;  // each taken by a thread already reserved for it
  unsigned free_ = 0;                             // threads waiting that no queued task has reserved
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// A task handed to a pool thread. Waits for its end when it goes.
class WorkerPool::Task {
 public:
  Task() = default;
  Task(Task&& other) noexcept = default;
  Task& operator=(Task&& other) noexcept;
  ~Task();

  // True when the work was started on a pool thread.
  explicit operator bool() const { return state_ != nullptr; }
  // Waits until the work is done; rethrows what it threw.
  void wait();

 private:
  friend class WorkerPool;
  explicit Task(std::shared_ptr<TaskState> state) : state_(std::move(state)) {}
  std::exception_ptr finish();  // waits; the work's exception, if any
  std::shared_ptr<TaskState> state_;
};

// Runs `work` on the calling thread and, at the same time, on every thread
// of `workers` that can be had now (none when null), and waits for all of
// them. `work` shares its job out itself (rows claimed from a counter, say),
// so it does the whole when it runs alone. Rethrows the first exception any
// of them threw, after all have ended.
void shareWork(WorkerPool* workers, const std::function<void()>& work);
