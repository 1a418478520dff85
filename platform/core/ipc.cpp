/*
 * Implements the request header lookup, the size-capped body buffer and the response constructors,
 * each response carrying a status, a content type and a body.
 */
#include "core/ipc.hpp"

#include <utility>

namespace sedorin {

const std::string* IpcRequest::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? nullptr : &it->second;
}

bool BodyBuffer::append(std::string_view chunk) {
  if (too_large_) return false;
  // Written as a subtraction so it cannot overflow, since body_ never exceeds kMaxBodyBytes. A
  // body of exactly the limit is accepted, and one more byte trips it.
  if (chunk.size() > kMaxBodyBytes - body_.size()) {
    too_large_ = true;
    // Swapping with an empty string frees the buffered bytes rather than only clearing them.
    std::string().swap(body_);
    return false;
  }
  body_.append(chunk);
  return true;
}

IpcResponse IpcResponse::json(const nlohmann::json& value) {
  // Invalid UTF-8 from the database must not throw here; replace it instead.
  return IpcResponse{200, "application/json",
                     value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
}

IpcResponse IpcResponse::text(std::string value) {
  return IpcResponse{200, "text/plain; charset=utf-8", std::move(value)};
}

IpcResponse IpcResponse::bytes(std::string value) {
  return IpcResponse{200, "application/octet-stream", std::move(value)};
}

IpcResponse IpcResponse::failure(int status, std::string message) {
  return IpcResponse{status, "text/plain; charset=utf-8", std::move(message)};
}

IpcResponse IpcResponse::body_too_large() {
  // kMaxBodyBytes >> 20 gives 64, so the text reads "64 MiB".
  return failure(413, "Request body too large: the limit is " + std::to_string(kMaxBodyBytes >> 20) + " MiB");
}

}  // namespace sedorin
