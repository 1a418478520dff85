#include "shell/worker_pool.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

namespace sedorin {
namespace {

using namespace std::chrono_literals;

TEST(WorkerPool, EveryPostedTaskRunsExactlyOnce) {
  constexpr int kTasks = 1000;
  std::vector<std::atomic<int>> runs(kTasks);
  std::mutex mutex;
  std::condition_variable all_done;
  int done = 0;
  {
    WorkerPool pool(4);
    for (int i = 0; i < kTasks; ++i) {
      pool.post([&, i] {
        runs[static_cast<std::size_t>(i)]++;
        std::lock_guard lock(mutex);
        if (++done == kTasks) all_done.notify_one();
      });
    }
    std::unique_lock lock(mutex);
    ASSERT_TRUE(all_done.wait_for(lock, 30s, [&] { return done == kTasks; })) << done << " tasks ran";
  }
  for (int i = 0; i < kTasks; ++i) EXPECT_EQ(runs[static_cast<std::size_t>(i)].load(), 1) << "task " << i;
}

TEST(WorkerPool, ShutdownWaitsForTheRunningTasks) {
  std::atomic<bool> started = false;
  std::atomic<bool> finished = false;
  {
    WorkerPool pool(2);
    pool.post([&] {
      started = true;
      std::this_thread::sleep_for(200ms);
      finished = true;
    });
    while (!started) std::this_thread::yield();
  }
  EXPECT_TRUE(finished) << "the pool was destroyed while its task still ran";
}

// Regression: calls waiting for their database's turn behind a statement that did not end took every
// thread of the pool, and then no other call ran at all.
TEST(WorkerPool, TasksThatWaitHoldUpNoOtherTask) {
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  std::promise<void> other_ran;
  {
    WorkerPool pool(2);
    for (int i = 0; i < 10; ++i) {
      pool.post([&] {
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return release; });
      });
    }
    pool.post([&] { other_ran.set_value(); });
    // Only a guard against hanging: the task runs at once when the pool is right.
    EXPECT_EQ(other_ran.get_future().wait_for(60s), std::future_status::ready);
    {
      std::lock_guard lock(mutex);
      release = true;
    }
    released.notify_all();
  }
}

}  // namespace
}  // namespace sedorin
