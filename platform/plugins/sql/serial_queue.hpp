#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace sedorin {

// Lets callers through one at a time in the order they arrived (a ticket lock). A plain mutex
// would also exclude, but it may wake a later caller first, and the page relies on its
// statements meeting the database in the order it sent them.
class SerialQueue {
 public:
  // Holds the queue from construction until destruction.
  class Turn {
   public:
    explicit Turn(SerialQueue& queue);
    ~Turn();
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

   private:
    SerialQueue& queue_;
  };

  // Callers holding a ticket that are not yet served, the current one included.
  [[nodiscard]] uint64_t pending() const {
    std::lock_guard lock(mutex_);
    return next_ticket_ - now_serving_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable turn_changed_;
  uint64_t next_ticket_ = 0;
  uint64_t now_serving_ = 0;
};

inline SerialQueue::Turn::Turn(SerialQueue& queue) : queue_(queue) {
  std::unique_lock lock(queue_.mutex_);
  const uint64_t ticket = queue_.next_ticket_++;
  queue_.turn_changed_.wait(lock, [&] { return queue_.now_serving_ == ticket; });
}

inline SerialQueue::Turn::~Turn() {
  {
    std::lock_guard lock(queue_.mutex_);
    ++queue_.now_serving_;
  }
  queue_.turn_changed_.notify_all();
}

}  // namespace sedorin
