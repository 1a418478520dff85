#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>

namespace sedorin {

// Lets callers through one at a time in the order they took their places (a ticket lock). A plain
// mutex would also exclude, but it may wake a later caller first, and the page relies on its
// statements meeting the database in the order it sent them. A place is taken when a call arrives and
// waited for later, on whichever thread runs the call.
class SerialQueue {
 public:
  // One place in the queue, from construction until it is left (at the latest when it is destroyed).
  class Place {
   public:
    // Takes the next place; does not wait.
    explicit Place(SerialQueue& queue);
    ~Place() { leave(); }
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;

    // Blocks until every earlier place has been left.
    void wait();
    // The same, but gives up at `deadline`: whether the turn came. The place is kept either way.
    [[nodiscard]] bool wait_until(std::chrono::steady_clock::time_point deadline);
    // Leaves the queue: the next place's turn comes, or, for a place whose turn has not come yet,
    // the queue passes it by when it gets there. Later calls do nothing.
    void leave();

   private:
    SerialQueue& queue_;
    uint64_t ticket_;
    bool left_ = false;
  };

  // A place taken and waited for, held until destruction.
  class Turn {
   public:
    explicit Turn(SerialQueue& queue) : place_(queue) { place_.wait(); }

   private:
    Place place_;
  };

  // Places taken and not yet left, the current one included.
  [[nodiscard]] uint64_t pending() const {
    std::lock_guard lock(mutex_);
    return next_ticket_ - now_serving_ - abandoned_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable turn_changed_;
  uint64_t next_ticket_ = 0;
  uint64_t now_serving_ = 0;
  std::set<uint64_t> abandoned_;  // places left before their turn came
};

inline SerialQueue::Place::Place(SerialQueue& queue) : queue_(queue) {
  std::lock_guard lock(queue_.mutex_);
  ticket_ = queue_.next_ticket_++;
}

inline void SerialQueue::Place::wait() {
  std::unique_lock lock(queue_.mutex_);
  queue_.turn_changed_.wait(lock, [&] { return queue_.now_serving_ == ticket_; });
}

inline bool SerialQueue::Place::wait_until(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(queue_.mutex_);
  return queue_.turn_changed_.wait_until(lock, deadline, [&] { return queue_.now_serving_ == ticket_; });
}

inline void SerialQueue::Place::leave() {
  if (left_) return;
  left_ = true;
  {
    std::lock_guard lock(queue_.mutex_);
    if (queue_.now_serving_ != ticket_) {
      queue_.abandoned_.insert(ticket_);
      return;
    }
    ++queue_.now_serving_;
    while (queue_.abandoned_.erase(queue_.now_serving_) > 0) ++queue_.now_serving_;
  }
  queue_.turn_changed_.notify_all();
}

}  // namespace sedorin
