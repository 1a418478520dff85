#include "router.hpp"

#include <exception>
#include <utility>

namespace sedorin {

Router::Router(std::shared_ptr<const CallCheck> check) : check_(std::move(check)) {}

void Router::add(std::string command_key, CommandHandler handler) {
  handlers_[std::move(command_key)] = std::move(handler);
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
  return 500;
}

IpcResponse Router::handle(const IpcRequest& request) const {
  if (!request.local_content) {
    return IpcResponse::failure(
        403, "Command " + request.command + " not allowed: the caller is not local content");
  }
  if (!check_ || !check_->allows(request.window_label, request.command, request.local_content)) {
    return IpcResponse::failure(
        403, "Command " + request.command + " not allowed for window \"" + request.window_label + "\"");
  }
  auto it = handlers_.find(request.command);
  if (it == handlers_.end()) {
    return IpcResponse::failure(501, "Command " + request.command + " is not supported by this program");
  }
  try {
    Result<IpcResponse> result = it->second(request);
    if (result.ok()) return std::move(result).value();
    return IpcResponse::failure(status_for(result.error().category), result.error().message);
  } catch (const std::exception& e) {
    // Handlers report through Result; this keeps a stray exception from taking the process down.
    return IpcResponse::failure(500, std::string("Internal error: ") + e.what());
  } catch (...) {
    return IpcResponse::failure(500, "Internal error");
  }
}

}  // namespace sedorin
