#pragma once

#include <memory>

#include "acl/fs_scope.hpp"
#include "core/router.hpp"
#include "dialog/dialog_backend.hpp"

namespace sedorin {

// The dialog commands open, save and message. A path the user picks is admitted to the file-system
// scope for the rest of the run, which is what lets read_file and write_file reach it; the answer is
// the path as JSON text, or null when the dialog was cancelled.
class DialogPlugin {
 public:
  DialogPlugin(std::shared_ptr<DialogBackend> backend, std::shared_ptr<FsScope> scope);

  // The handlers share this plugin's backend and scope, so the plugin object itself need not outlive
  // the router.
  void register_commands(Router& router);

 private:
  [[nodiscard]] Result<IpcResponse> pick(const IpcRequest& request, bool save) const;
  [[nodiscard]] Result<IpcResponse> message(const IpcRequest& request) const;

  std::shared_ptr<DialogBackend> backend_;
  std::shared_ptr<FsScope> scope_;
};

}  // namespace sedorin
