#pragma once

#include <optional>
#include <string>

#include "dialog/dialog_backend.hpp"

namespace sedorin {

// Native file choosers (GtkFileChooserNative, which goes through the desktop portal where there is
// one). `pick` is called on a worker thread: it hands the dialog to the GTK main thread, which keeps
// running the window meanwhile, and waits for the user's answer. The dialog is modal to the
// program's active window.
class GtkDialogBackend final : public DialogBackend {
 public:
  [[nodiscard]] std::optional<std::string> pick(const DialogRequest& request) override;
  // A GTK message box with one close button, modal to the active window.
  [[nodiscard]] Status show_message(const DialogMessage& message) override;
};

}  // namespace sedorin
