// SPDX-License-Identifier: Apache-2.0
#include "worker_pool.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <utility>

unsigned usableCpus() {
  // The set may be larger than cpu_set_t on a machine with very many
  // processors: grow it until the kernel takes it.
  for (int cpus = 1024; cpus <= 65536; cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) break;
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    const bool known = sched_getaffinity(0, size, set) == 0;
    const int count = known ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (known) return static_cast<unsigned>(std::max(count, 1));
    if (errno != EINVAL) break;
  }
  return std::max(std::thread::hardware_concurrency(), 1u);
}

struct WorkerPool::TaskState {
  std::function<void()> work;
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::exception_ptr error;

  // The exception barrier of every task: what the work throws is kept for
  // the caller's wait(), never let out of the thread.
  void run() noexcept {
    try {
      work();
    } catch (...) {
      error = std::current_exception();  // read only after `done`, under the mutex
    }
    work = nullptr;  // what it holds goes before the caller hears of the end
  }
  void end() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      done = true;
    }
    ended.notify_all();
  }
};

WorkerPool::WorkerPool(unsigned threads, ThreadMaker maker)
    : capacity_(threads),
      maker_(maker ? std::move(maker) : [](std::function<void()> entry) { return std::thread(std::move(entry)); }) {
  threads_.reserve(capacity_);
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

WorkerPool::Task WorkerPool::tryStart(std::function<void()> work) {
  auto state = std::make_shared<TaskState>();
  state->work = std::move(work);
  std::unique_lock<std::mutex> lock(mutex_);
  if (free_ > 0) {
    --free_;
    queue_.push_back(state);
    lock.unlock();
    wake_.notify_one();
    return Task(std::move(state));
  }
  if (stopping_ || threads_.size() >= capacity_) return {};
  // A new thread is reserved for this task; whichever thread takes it first,
  // the one left over counts as free afterwards.
  queue_.push_back(state);
  std::thread thread;
  try {
    thread = maker_([this] {
      try {
        serve();
      } catch (...) {  // a broken mutex: the thread ends rather than the process
      }
    });
  } catch (...) {  // std::system_error: the system has no thread for us now
  }
  if (!thread.joinable()) {
    queue_.pop_back();
    return {};  // fewer threads this time; the caller does the work
  }
  threads_.push_back(std::move(thread));
  return Task(std::move(state));
}

// The loop of every pool thread. A task's exceptions stay in its run().
void WorkerPool::serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and every task handed over has run
    const std::shared_ptr<TaskState> state = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    state->run();
    // Free before the caller hears of the end: work it hands out next finds
    // this thread.
    lock.lock();
    ++free_;
    lock.unlock();
    state->end();
    lock.lock();
  }
}

WorkerPool::Task& WorkerPool::Task::operator=(Task&& other) noexcept {
  if (this != &other) {
    if (state_) finish();
    state_ = std::move(other.state_);
  }
  return *this;
}

WorkerPool::Task::~Task() {
  if (state_) finish();
}

std::exception_ptr WorkerPool::Task::finish() {
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->ended.wait(lock, [this] { return state_->done; });
  return std::exchange(state_->error, nullptr);
}

void WorkerPool::Task::wait() {
  if (!state_) return;
  const std::exception_ptr error = finish();
  state_.reset();
  if (error) std::rethrow_exception(error);
}

void shareWork(WorkerPool* workers, const std::function<void()>& work) {
  std::vector<WorkerPool::Task> helpers;
  if (workers != nullptr) {
    helpers.reserve(workers->capacity());
    for (unsigned i = 0; i < workers->capacity(); ++i) {
      WorkerPool::Task helper = workers->tryStart(work);
      if (!helper) break;
      helpers.push_back(std::move(helper));
    }
  }
  std::exception_ptr first;
  try {
    work();
  } catch (...) {
    first = std::current_exception();
  }
  for (WorkerPool::Task& helper : helpers) {
    try {
      helper.wait();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  }
  if (first) std::rethrow_exception(first);
}
