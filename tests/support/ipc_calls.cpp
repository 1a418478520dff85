/*
 * Builds what tests send to the router: a JSON request marked as local content, and
 * percent-encoding that matches the page's encodeURIComponent.
 */
#include "support/ipc_calls.hpp"

#include <utility>

namespace sedorin::testing_support {

IpcRequest json_call(std::string command, const nlohmann::json& args) {
  IpcRequest request;
  request.command = std::move(command);
  request.local_content = true;
  request.content_type = "application/json";
  request.body = args.dump();
  return request;
}

std::string encode_uri_component(std::string_view text) {
  static constexpr std::string_view kKeep = "-_.!~*'()";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (alnum || kKeep.find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      // Each byte is escaped on its own, so a multi-byte UTF-8 character gives one %XX per byte,
      // as "é" gives %C3%A9.
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace sedorin::testing_support
