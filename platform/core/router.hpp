#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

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

// Where the body of a streamed command goes while a transport reads it, so that nobody holds it whole
// (a file's content on its way to the file). Dropped before finish(), it undoes what it began.
class BodySink {
 public:
  virtual ~BodySink() = default;
  // Takes the next part of the body, in order. After an error the call ends with that error.
  [[nodiscard]] virtual Status write(std::string_view chunk) = 0;
  // Once the whole body is written: completes the call and gives its answer. Runs once, off the main
  // thread.
  [[nodiscard]] virtual Result<IpcResponse> finish() = 0;
};

// The first half of a streamed command: judges the call by its headers alone (the request's body is
// empty) and gives the sink for the body, or an error at once. Runs on the thread that reads the body.
using StreamHandler = std::function<Result<std::unique_ptr<BodySink>>(const IpcRequest& head)>;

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

  // Registers a command whose body is written to a sink while it is read. Such a body is not held
  // whole, so the transports apply no size limit to it; every other body stays within kMaxBodyBytes.
  void add_streamed(std::string command_key, StreamHandler handler);
  // Whether the command takes its body through a sink.
  [[nodiscard]] bool streams_body(std::string_view command_key) const;
  // For a transport about to read a streamed command's body: checks the call as arrive() does and opens
  // its sink, or gives the answer to send instead.
  [[nodiscard]] std::variant<std::unique_ptr<BodySink>, IpcResponse> open_body(const IpcRequest& head) const;

  // The one entry of a transport, on the thread that received the call: checks it and lets an
  // ordered command take its place. The work happens in run(), on any thread. A streamed command
  // given its whole body here writes it to its sink in one part.
  [[nodiscard]] PendingCall arrive(IpcRequest request) const;

  // arrive() and run() in one, for a transport that answers on the thread that received the call.
  [[nodiscard]] IpcResponse handle(IpcRequest request) const;

  [[nodiscard]] bool has(std::string_view command_key) const;

 private:
  struct Entry {
    CommandHandler handler;
    ArrivalHandler arrival;
    StreamHandler stream;
  };
  // The refusal of a caller that may not run the command, or nothing.
  [[nodiscard]] std::optional<IpcResponse> refusal(const IpcRequest& request) const;
  std::shared_ptr<const CallCheck> check_;
  std::unordered_map<std::string, Entry> handlers_;
};

// Maps an error category to the HTTP-like status the transports send.
[[nodiscard]] int status_for(ErrorCategory category);

}  // namespace sedorin
