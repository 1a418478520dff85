#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace sedorin {

// A file-type filter of a dialog; extensions are written without the dot ("xlsx").
struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;
};

// One open-file or save-file dialog.
struct DialogRequest {
  bool save = false;
  std::string title;
  std::vector<DialogFilter> filters;
  std::optional<std::string> default_path;  // a suggested file name or path
  bool multiple = false;
};

// A message box.
struct DialogMessage {
  std::string title;
  std::string message;
  std::string kind;  // "info", "warning" or "error"; empty for the backend's default
};

// Shows the dialogs. Calls block until the user has answered and come from a worker thread, never from
// the main thread.
class DialogBackend {
 public:
  virtual ~DialogBackend() = default;

  // The chosen path, or nullopt when the user cancelled.
  [[nodiscard]] virtual std::optional<std::string> pick(const DialogRequest& request) = 0;

  // Shows a message box until it is dismissed. The page does not use it; a backend without message
  // boxes keeps this default, which reports kUnsupported.
  [[nodiscard]] virtual Status show_message(const DialogMessage& message);
};

}  // namespace sedorin
