#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace sedorin {

// Threads that run posted tasks, so that plugin work never blocks the GTK main thread. Tasks start
// in the order posted; several run at once. A task posted while every thread is busy starts one more
// thread, up to kMaxThreads: calls that wait (for their database's turn behind a statement that does
// not end) must not hold up calls to other databases and plugins.
class WorkerPool {
 public:
  static constexpr std::size_t kMaxThreads = 64;

  // Starts `threads` threads at once.
  explicit WorkerPool(std::size_t threads);
  // Lets the running tasks finish, drops the ones not started, and joins the threads.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void post(std::function<void()> task);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::size_t idle_ = 0;  // threads waiting for a task
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace sedorin
