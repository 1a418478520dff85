#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace sedorin {

// A fixed set of threads that run posted tasks, so that plugin work never blocks the GTK main
// thread. Tasks start in the order posted; several run at once.
class WorkerPool {
 public:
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
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace sedorin
