#pragma once

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dialog/dialog_backend.hpp"
#include "opener/opener_plugin.hpp"

namespace sedorin {

// Answers dialogs from a queue that tests fill; an empty queue answers "cancelled". Thread-safe.
class QueuedDialogBackend final : public DialogBackend {
 public:
  [[nodiscard]] std::optional<std::string> pick(const DialogRequest& request) override;
  void push(std::optional<std::string> answer);
  [[nodiscard]] std::size_t pending() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::optional<std::string>> answers_;
};

// Opens nothing; remembers what it was asked to open, as {"command", "target"} records. Thread-safe.
class RecordingOpenerBackend final : public OpenerBackend {
 public:
  [[nodiscard]] Status open_path(const OpenableFile& file) override;
  [[nodiscard]] Status open_url(const OpenableUrl& url) override;
  [[nodiscard]] Status reveal(const RevealableItem& item) override;
  [[nodiscard]] nlohmann::json opened() const;

 private:
  Status record(const char* command, std::string target);
  mutable std::mutex mutex_;
  nlohmann::json opened_ = nlohmann::json::array();
};

}  // namespace sedorin
