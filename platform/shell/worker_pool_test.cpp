#include "shell/worker_pool.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <system_error>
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

// Tasks that wait until the test releases them, each noting that it started.
class Blockers {
 public:
  std::function<void()> task() {
    return [this] {
      std::unique_lock lock(mutex_);
      ++started_;
      changed_.notify_all();
      changed_.wait(lock, [this] { return released_; });
    };
  }
  // Only a guard against hanging: the tasks start at once when the pool is right.
  bool wait_until_started(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 60s, [&] { return started_ >= count; });
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int started_ = 0;
  bool released_ = false;
};

// Regression: a thread that could not be started made post() throw into the web view's C callback,
// although the task was queued already.
TEST(WorkerPool, ATaskWhoseThreadCannotBeStartedRunsOnTheRunningThreads) {
  constexpr int kBase = 2;
  std::atomic<int> starts = 0;
  WorkerPoolOptions options;
  options.start_thread = [&starts](std::function<void()> work) {
    if (starts++ >= kBase)
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::move(work));
  };
  Blockers blockers;
  std::atomic<int> ran = 0;
  std::promise<void> all_ran;
  {
    WorkerPool pool(kBase, options);
    for (int i = 0; i < kBase; ++i) pool.post(blockers.task());
    ASSERT_TRUE(blockers.wait_until_started(kBase));
    for (int i = 0; i < 5; ++i) {
      EXPECT_NO_THROW(pool.post([&] {
        if (++ran == 5) all_ran.set_value();
      }));
    }
    EXPECT_GT(starts.load(), kBase) << "no further thread was asked for";
    EXPECT_EQ(pool.threads(), static_cast<std::size_t>(kBase));
    blockers.release();
    EXPECT_EQ(all_ran.get_future().wait_for(60s), std::future_status::ready) << ran << " of 5 tasks ran";
  }
}

// Regression: the threads started under load stayed for the rest of the run.
TEST(WorkerPool, ThreadsStartedUnderLoadEndWhenIdleAndTheFirstOnesStay) {
  constexpr std::size_t kBase = 2;
  constexpr int kBusy = 8;
  WorkerPoolOptions options;
  options.idle_timeout = 50ms;
  Blockers blockers;
  WorkerPool pool(kBase, options);
  for (int i = 0; i < kBusy; ++i) pool.post(blockers.task());
  ASSERT_TRUE(blockers.wait_until_started(kBusy));
  EXPECT_GE(pool.threads(), static_cast<std::size_t>(kBusy));
  blockers.release();

  // A generous deadline, not a speed goal: they end soon after the idle time.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (pool.threads() > kBase && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  ASSERT_EQ(pool.threads(), kBase) << "idle threads that were started under load did not end";
  std::this_thread::sleep_for(options.idle_timeout * 4);
  EXPECT_EQ(pool.threads(), kBase) << "the pool's first threads ended too";

  // The pool still runs what is posted, and grows again under load.
  Blockers again;
  for (int i = 0; i < kBusy; ++i) pool.post(again.task());
  EXPECT_TRUE(again.wait_until_started(kBusy));
  again.release();
}

}  // namespace
}  // namespace sedorin
