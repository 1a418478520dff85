#include "ipc.hpp"

#include <utility>

namespace sedorin {

const std::string* IpcRequest::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? nullptr : &it->second;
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

}  // namespace sedorin
