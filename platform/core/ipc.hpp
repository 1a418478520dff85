#pragma once

#include <map>
#include <string>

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

struct IpcResponse {
  int status = 200;
  std::string content_type = "application/json";
  std::string body;

  [[nodiscard]] static IpcResponse json(const nlohmann::json& value);
  [[nodiscard]] static IpcResponse text(std::string value);
  [[nodiscard]] static IpcResponse bytes(std::string value);
  // A failure: the page receives `message` as plain text.
  [[nodiscard]] static IpcResponse failure(int status, std::string message);
};

}  // namespace sedorin
