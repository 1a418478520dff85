#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "ipc.hpp"
#include "result.hpp"

namespace sedorin {

// Decides whether a caller may run a command at all; scopes are the plugins' business.
class CallCheck {
 public:
  virtual ~CallCheck() = default;
  [[nodiscard]] virtual bool allows(std::string_view window_label, std::string_view command,
                                    bool local_content) const = 0;
};

using CommandHandler = std::function<Result<IpcResponse>(const IpcRequest&)>;

// Dispatches page calls to command handlers. `handle` is the one entry: it runs the call check
// before any plugin code, so no handler can forget it. Thread-safe once registration is done.
class Router {
 public:
  explicit Router(std::shared_ptr<const CallCheck> check);

  // Registers "plugin:<plugin>|<command>". Registering a key twice replaces the handler.
  void add(std::string command_key, CommandHandler handler);

  [[nodiscard]] IpcResponse handle(const IpcRequest& request) const;

  [[nodiscard]] bool has(std::string_view command_key) const;

 private:
  std::shared_ptr<const CallCheck> check_;
  std::unordered_map<std::string, CommandHandler> handlers_;
};

// Maps an error category to the HTTP-like status the transports send.
[[nodiscard]] int status_for(ErrorCategory category);

}  // namespace sedorin
