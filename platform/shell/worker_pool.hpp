#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace sedorin {

struct WorkerPoolOptions {
  // How long a thread started under load waits for another task before it ends.
  std::chrono::milliseconds idle_timeout = std::chrono::seconds(10);
  // Starts a thread that runs `work`, or throws as std::thread's constructor does when it cannot;
  // std::thread itself when empty.
  std::function<std::thread(std::function<void()> work)> start_thread;
};

// Threads that run posted tasks, so that plugin work never blocks the GTK main thread. Tasks start
// in the order posted; several run at once. A task posted while every thread is busy starts one more
// thread, up to kMaxThreads: calls that wait (for their database's turn behind a statement that does
// not end) must not hold up calls to other databases and plugins. Such a thread ends once it has
// waited `idle_timeout` for work; the threads started with the pool stay.
class WorkerPool {
 public:
  static constexpr std::size_t kMaxThreads = 64;

  // Starts `threads` threads at once; throws when one of them cannot be started.
  explicit WorkerPool(std::size_t threads, WorkerPoolOptions options = {});
  // Lets the running tasks finish, drops the ones not started, and joins the threads.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues `task`. Never throws for a thread that cannot be started: the task waits for one of the
  // threads that run. It is called from the web view's C callbacks, which no exception may cross.
  void post(std::function<void()> task);

  // How many threads run now.
  [[nodiscard]] std::size_t threads();

 private:
  // Adds one thread; the caller holds `mutex_`.
  void start_thread();
  void work();
  // Joins the threads that ended by themselves.
  void join_ended();

  WorkerPoolOptions options_;
  std::size_t base_threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::size_t idle_ = 0;  // threads waiting for a task
  bool stopping_ = false;
  std::list<std::thread> threads_;  // the threads that run
  std::vector<std::thread> ended_;  // threads whose work has returned, not joined yet
};

}  // namespace sedorin
