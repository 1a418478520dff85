#include "sql/serial_queue.hpp"

#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace sedorin {
namespace {

void wait_until_pending(const SerialQueue& queue, uint64_t count) {
  while (queue.pending() < count) std::this_thread::yield();
}

// The page's statements must meet the database in the order they were sent, even when several
// callers are waiting at once.
TEST(SerialQueue, ServesWaitingCallersInArrivalOrder) {
  SerialQueue queue;
  std::mutex order_mutex;
  std::vector<int> order;
  std::optional<SerialQueue::Turn> first(std::in_place, queue);

  std::vector<std::thread> waiting;
  for (int i = 0; i < 5; ++i) {
    waiting.emplace_back([&, i] {
      SerialQueue::Turn turn(queue);
      std::lock_guard lock(order_mutex);
      order.push_back(i);
    });
    wait_until_pending(queue, static_cast<uint64_t>(i) + 2);  // caller i holds its ticket
  }
  first.reset();
  for (auto& t : waiting) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(queue.pending(), 0u);
}

// A call that takes its place but never runs (dropped when the program shuts down) must not hold up
// the calls behind it.
TEST(SerialQueue, APlaceLeftBeforeItsTurnIsPassedBy) {
  SerialQueue queue;
  std::optional<SerialQueue::Place> first(std::in_place, queue);
  std::optional<SerialQueue::Place> dropped(std::in_place, queue);
  SerialQueue::Place third(queue);
  dropped.reset();
  EXPECT_EQ(queue.pending(), 2u);
  first->wait();
  first.reset();
  third.wait();  // returns at once: the dropped place was passed by
  third.leave();
  EXPECT_EQ(queue.pending(), 0u);
}

}  // namespace
}  // namespace sedorin
