#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/ipc.hpp"
#include "core/result.hpp"

namespace sedorin {

// Decides whether a caller may run a command at all; scopes are the plugins' business.
class CallCheck {
 public:
  virtual ~CallCheck() = default;
  [[nodiscard]] virtual bool allows(std::string_view window_label, std::string_view command,
                                    bool local_content) const = 0;
};

using CommandHandler = std::function<Result<IpcResponse>(const IpcRequest&)>;

// What an ordered command does once its call has taken its place; it runs on a worker thread.
using CallWork = std::function<Result<IpcResponse>()>;
// The first half of an ordered command: it runs on the thread that received the call, in the order
// calls arrive, takes the call's place (for example in its database's queue) and gives the work to
// run later, or an error at once. It must be quick: the window's main thread runs it.
using ArrivalHandler = std::function<Result<CallWork>(const IpcRequest&)>;

// A call that has passed the call check and taken its place. run() does its work, once, and gives
// the answer. A copy refers to the same call.
class PendingCall {
 public:
  [[nodiscard]] IpcResponse run() const;

 private:
  friend class Router;
  explicit PendingCall(IpcResponse answer);
  explicit PendingCall(CallWork work);
  struct State;
  std::shared_ptr<State> state_;
};

// Dispatches page calls to command handlers. The call check runs before any plugin code, so no
// handler can forget it. Thread-safe once registration is done.
class Router {
 public:
  explicit Router(std::shared_ptr<const CallCheck> check);

  // Registers "plugin:<plugin>|<command>". Registering a key twice replaces the handler.
  void add(std::string command_key, CommandHandler handler);
  // Registers a command whose calls must run in the order they arrived.
  void add_ordered(std::string command_key, ArrivalHandler arrival);

  // The one entry of a transport, on the thread that received the call: checks it and lets an
  // ordered command take its place. The work happens in run(), on any thread.
  [[nodiscard]] PendingCall arrive(IpcRequest request) const;

  // arrive() and run() in one, for a transport that answers on the thread that received the call.
  [[nodiscard]] IpcResponse handle(IpcRequest request) const;

  [[nodiscard]] bool has(std::string_view command_key) const;

 private:
  struct Entry {
    CommandHandler handler;
    ArrivalHandler arrival;
  };
  std::shared_ptr<const CallCheck> check_;
  std::unordered_map<std::string, Entry> handlers_;
};

// Maps an error category to the HTTP-like status the transports send.
[[nodiscard]] int status_for(ErrorCategory category);

}  // namespace sedorin
