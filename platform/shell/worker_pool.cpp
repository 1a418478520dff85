#include "shell/worker_pool.hpp"

#include <exception>
#include <utility>

namespace sedorin {

WorkerPool::WorkerPool(std::size_t threads, WorkerPoolOptions options)
    : options_(std::move(options)), base_threads_(threads) {
  // A thread that ends moves itself here, where no allocation can fail: there are never more.
  ended_.reserve(kMaxThreads);
  try {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < threads; ++i) start_thread();
  } catch (...) {
    // No destructor runs for a pool that was not made: the threads already started are joined here.
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
    throw;
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    tasks_.clear();
  }
  wake_.notify_all();
  // Once stopping, no thread moves itself to `ended_` any more.
  for (auto& thread : threads_) thread.join();
  for (auto& thread : ended_) thread.join();
}

void WorkerPool::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    tasks_.push_back(std::move(task));
    if (tasks_.size() > idle_ && threads_.size() < kMaxThreads) {
      try {
        start_thread();
      } catch (const std::exception&) {
        // The system has no thread to spare now (std::system_error). The task is queued: a thread
        // that runs takes it when it is free.
      }
    }
  }
  wake_.notify_one();
  join_ended();
}

std::size_t WorkerPool::threads() {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

void WorkerPool::start_thread() {
  // The place is made first, so that nothing can fail once the thread runs.
  threads_.emplace_back();
  try {
    threads_.back() =
        options_.start_thread ? options_.start_thread([this] { work(); }) : std::thread([this] { work(); });
  } catch (...) {
    threads_.pop_back();
    throw;
  }
}

void WorkerPool::join_ended() {
  // Joined under the lock, so that `ended_` keeps the room it reserved: a thread that has put itself
  // there no longer needs the lock to finish.
  std::lock_guard lock(mutex_);
  for (auto& thread : ended_) thread.join();
  ended_.clear();
}

void WorkerPool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      ++idle_;
      const bool woken =
          wake_.wait_for(lock, options_.idle_timeout, [this] { return stopping_ || !tasks_.empty(); });
      --idle_;
      if (stopping_) return;
      if (!woken) {
        if (threads_.size() <= base_threads_) continue;
        // An idle thread beyond the pool's first ones ends. Its std::thread is joined later, by a
        // post or the destructor: a thread cannot join itself.
        const std::thread::id self = std::this_thread::get_id();
        for (auto it = threads_.begin(); it != threads_.end(); ++it) {
          if (it->get_id() == self) {
            ended_.push_back(std::move(*it));
            threads_.erase(it);
            break;
          }
        }
        return;
      }
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

}  // namespace sedorin
