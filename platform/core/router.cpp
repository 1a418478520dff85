/*
 * Dispatches checked calls to their handlers. Router keeps one entry per command, holding a plain,
 * an ordered (arrival) or a streamed handler. refusal gates every call. arrive then either answers
 * at once or wraps the handler in a PendingCall whose run performs it later, and open_body hands
 * streamed commands a sink. handle is arrive followed directly by run.
 */
#include "core/router.hpp"

#include "core/guarded.hpp"

#include <optional>
#include <utility>

namespace sedorin {

namespace {}  // namespace

// Shared by every copy of a PendingCall, so running any copy consumes the one work item.
struct PendingCall::State {
  std::optional<IpcResponse> answer;
  CallWork work;
};

PendingCall::PendingCall(IpcResponse answer) : state_(std::make_shared<State>()) {
  state_->answer = std::move(answer);
}

PendingCall::PendingCall(CallWork work) : state_(std::make_shared<State>()) {
  state_->work = std::move(work);
}

IpcResponse PendingCall::run() const {
  if (state_->answer) return *state_->answer;
  // The work is moved out and cleared before it runs, so a second run gets 500 instead of doing
  // the call twice. A ready answer can be returned any number of times.
  CallWork work = std::move(state_->work);
  state_->work = nullptr;
  if (!work) return IpcResponse::failure(500, "Internal error: the call was already run");
  return answer_of(guarded(work));
}

Router::Router(std::shared_ptr<const CallCheck> check) : check_(std::move(check)) {}

void Router::add(std::string command_key, CommandHandler handler) {
  // Registering a key again replaces its entry, and each entry holds exactly one of the three
  // handlers.
  handlers_[std::move(command_key)] = Entry{std::move(handler), nullptr, nullptr};
}

void Router::add_ordered(std::string command_key, ArrivalHandler arrival) {
  handlers_[std::move(command_key)] = Entry{nullptr, std::move(arrival), nullptr};
}

void Router::add_streamed(std::string command_key, StreamHandler handler) {
  handlers_[std::move(command_key)] = Entry{nullptr, nullptr, std::move(handler)};
}

bool Router::streams_body(std::string_view command_key) const {
  auto it = handlers_.find(std::string(command_key));
  return it != handlers_.end() && it->second.stream;
}

bool Router::has(std::string_view command_key) const {
  return handlers_.find(std::string(command_key)) != handlers_.end();
}

int status_for(ErrorCategory category) {
  switch (category) {
    case ErrorCategory::kBadRequest:
      return 400;
    case ErrorCategory::kDenied:
      return 403;
    case ErrorCategory::kNotFound:
      return 404;
    case ErrorCategory::kUnsupported:
      return 501;
    case ErrorCategory::kFailed:
      break;
  }
  // kFailed, and any value outside the switch, map to 500.
  return 500;
}

std::optional<IpcResponse> Router::refusal(const IpcRequest& request) const {
  // The checks run in this order, so a non-local caller gets 403 rather than 501, even for a
  // command that does not exist.
  if (!request.local_content) {
    return IpcResponse::failure(
        403, "Command " + request.command + " not allowed: the caller is not local content");
  }
  // Without a call check, every command is refused.
  if (!check_ || !check_->allows(request.window_label, request.command, request.local_content)) {
    return IpcResponse::failure(
        403, "Command " + request.command + " not allowed for window \"" + request.window_label + "\"");
  }
  if (handlers_.find(request.command) == handlers_.end()) {
    return IpcResponse::failure(501, "Command " + request.command + " is not supported by this program");
  }
  return std::nullopt;
}

std::variant<std::unique_ptr<BodySink>, IpcResponse> Router::open_body(const IpcRequest& head) const {
  if (std::optional<IpcResponse> refused = refusal(head)) return std::move(*refused);
  // at() cannot throw here because refusal has already confirmed that the entry exists.
  const StreamHandler& stream = handlers_.at(head.command).stream;
  if (!stream)
    return IpcResponse::failure(500, "Internal error: " + head.command + " takes no streamed body");
  Result<std::unique_ptr<BodySink>> sink = guarded([&] { return stream(head); });
  if (!sink) return answer_of(sink.error());
  if (!sink.value()) return IpcResponse::failure(500, "Internal error: no sink for " + head.command);
  return std::move(sink).value();
}

PendingCall Router::arrive(IpcRequest request) const {
  if (std::optional<IpcResponse> refused = refusal(request)) return PendingCall(std::move(*refused));
  auto it = handlers_.find(request.command);
  // An arrival handler runs now, while the call is received, and returns the work to run later.
  // Its failure becomes the answer at once.
  if (it->second.arrival) {
    Result<CallWork> work = guarded([&] { return it->second.arrival(request); });
    if (!work) return PendingCall(answer_of(work.error()));
    return PendingCall(std::move(work).value());
  }
  if (it->second.stream) {
    // A streamed command whose body arrived whole is fed that body as a single part before finish.
    // The work refers to the handler held in the router, so the router must outlive the pending
    // call.
    return PendingCall(CallWork(
        [&stream = it->second.stream, request = std::move(request)]() mutable -> Result<IpcResponse> {
          const std::string body = std::exchange(request.body, std::string());
          Result<std::unique_ptr<BodySink>> sink = stream(request);
          if (!sink) return sink.error();
          if (Status written = sink.value()->write(body); !written) return written.error();
          return sink.value()->finish();
        }));
  }
  return PendingCall(
      CallWork([&handler = it->second.handler, request = std::move(request)] { return handler(request); }));
}

IpcResponse Router::handle(IpcRequest request) const {
  return arrive(std::move(request)).run();
}

}  // namespace sedorin
