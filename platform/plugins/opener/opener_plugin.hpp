#pragma once

#include <memory>

#include "acl/opener_scope.hpp"
#include "core/router.hpp"

namespace sedorin {

// Hands files and addresses to the system. Backends take only what the opener scope admitted, so
// they check nothing themselves.
class OpenerBackend {
 public:
  virtual ~OpenerBackend() = default;
  // Opens a file with its default application.
  [[nodiscard]] virtual Status open_path(const OpenableFile& file) = 0;
  // Opens an address with its default handler.
  [[nodiscard]] virtual Status open_url(const OpenableUrl& url) = 0;
  // Shows the item in the file manager.
  [[nodiscard]] virtual Status reveal(const RevealableItem& item) = 0;
};

// The opener commands open_path, open_url and reveal_item_in_dir. Files and addresses are matched
// against the scope, and asking for an application other than the default one (`with`) is refused.
// Each answers null once the backend has handed the target over.
class OpenerPlugin {
 public:
  OpenerPlugin(std::shared_ptr<OpenerBackend> backend, std::shared_ptr<OpenerScope> scope);

  // The handlers share this plugin's backend and scope, so the plugin object itself need not outlive
  // the router.
  void register_commands(Router& router);

 private:
  [[nodiscard]] Result<IpcResponse> open_path(const IpcRequest& request) const;
  [[nodiscard]] Result<IpcResponse> open_url(const IpcRequest& request) const;
  [[nodiscard]] Result<IpcResponse> reveal(const IpcRequest& request) const;

  std::shared_ptr<OpenerBackend> backend_;
  std::shared_ptr<OpenerScope> scope_;
};

}  // namespace sedorin
