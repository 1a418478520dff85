#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace sedorin {

// One call of the page, whichever transport carried it (ipc:// in the window, HTTP on the test host).
struct IpcRequest {
  std::string command;                         // e.g. "plugin:sql|select"
  std::string body;                            // raw bytes
  std::string content_type;                    // without parameters, lower case
  std::map<std::string, std::string> headers;  // keys in lower case
  std::string window_label = "main";
  bool local_content = false;  // the caller is our own app:// page

  // The header's value, or nullptr. `name` must be lower case.
  [[nodiscard]] const std::string* header(const std::string& name) const;
};

// The largest body a call may carry. Both transports count it while they read and keep no more.
inline constexpr std::size_t kMaxBodyBytes = std::size_t{64} << 20;

// Collects a call's body as it arrives, chunk by chunk, up to kMaxBodyBytes.
class BodyBuffer {
 public:
  // Appends a chunk. Once the body has grown past the limit, the chunk and every later one are
  // dropped and false is returned.
  bool append(std::string_view chunk);
  [[nodiscard]] bool too_large() const { return too_large_; }
  [[nodiscard]] std::string take() && { return std::move(body_); }

 private:
  std::string body_;
  bool too_large_ = false;
};

struct IpcResponse {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;

  [[nodiscard]] static IpcResponse json(const nlohmann::json& value);
  [[nodiscard]] static IpcResponse text(std::string value);
  [[nodiscard]] static IpcResponse bytes(std::string value);
  // A failure: the page receives `message` as plain text.
  [[nodiscard]] static IpcResponse failure(int status, std::string message);
  // The answer to a body larger than kMaxBodyBytes (413).
  [[nodiscard]] static IpcResponse body_too_large();
};

}  // namespace sedorin
