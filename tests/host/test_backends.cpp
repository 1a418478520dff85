/*
 * Stands in for the dialog and opener backends during tests. QueuedDialogBackend answers each
 * dialog with the oldest queued answer and ignores the request. RecordingOpenerBackend opens
 * nothing: it appends a command and target record for each call and reports success. Every method
 * takes its object's mutex, so a test can push answers or read records while the host calls in
 * from other threads.
 */
#include "host/test_backends.hpp"

#include <utility>

namespace sedorin {

std::optional<std::string> QueuedDialogBackend::pick(const DialogRequest&) {
  std::lock_guard lock(mutex_);
  // An empty queue and a queued nullopt both come back as nullopt, meaning cancelled.
  if (answers_.empty()) return std::nullopt;
  std::optional<std::string> answer = std::move(answers_.front());
  answers_.pop_front();
  return answer;
}

void QueuedDialogBackend::push(std::optional<std::string> answer) {
  std::lock_guard lock(mutex_);
  answers_.push_back(std::move(answer));
}

std::size_t QueuedDialogBackend::pending() const {
  std::lock_guard lock(mutex_);
  return answers_.size();
}

Status RecordingOpenerBackend::open_path(const OpenableFile& file) {
  return record("open_path", file.path().string());
}

Status RecordingOpenerBackend::open_url(const OpenableUrl& url) {
  return record("open_url", url.url());
}

Status RecordingOpenerBackend::reveal(const RevealableItem& item) {
  // reveal is recorded under the command name "reveal_item_in_dir".
  return record("reveal_item_in_dir", item.path().string());
}

nlohmann::json RecordingOpenerBackend::opened() const {
  std::lock_guard lock(mutex_);
  // Returns a copy taken under the lock, so later records do not change what the caller holds.
  return opened_;
}

Status RecordingOpenerBackend::record(const char* command, std::string target) {
  std::lock_guard lock(mutex_);
  opened_.push_back({{"command", command}, {"target", std::move(target)}});
  return ok_status();
}

}  // namespace sedorin
