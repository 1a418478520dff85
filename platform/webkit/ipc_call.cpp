/*
 * Turns an HTTP request sent to the IPC scheme into either a command call or a ready answer, and
 * builds the header lists of answers. to_ipc_call checks the method first, then decodes the path
 * into the command name, then copies the body, the window label and the headers into an
 * IpcRequest. Header names are stored lowercased, so `header()` lookups use lowercase names.
 * answer_headers and ipc_cors_headers only assemble lists for replies.
 */
#include "ipc_call.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

namespace sedorin {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Returns nullopt when a "%" lacks two hex digits after it, as in "a%2" or "%zz". A "+" is kept as
// it is.
std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_value(text[i + 1]);
    const int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // "%2F" gives 2 * 16 + 15 = 47, which is "/". So a decoded command may contain slashes.
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

}  // namespace

std::variant<IpcRequest, IpcResponse> to_ipc_call(const IpcHttpRequest& request, std::string_view app_origin,
                                                  std::string_view window_label) {
  const std::string method = lower(request.method);
  // A preflight gets an empty 204 before any path check.
  if (method == "options") return IpcResponse{204, "text/plain; charset=utf-8", ""};
  if (method != "post") return IpcResponse::failure(405, "IPC calls must use POST");

  std::string_view path = request.path;
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::optional<std::string> command = percent_decode(path);
  if (!command || command->empty() || command->find('\0') != std::string::npos) {
    return IpcResponse::failure(404, "No command named in " + request.path);
  }

  IpcRequest call;
  call.command = std::move(*command);
  call.body = request.body;
  call.window_label = std::string(window_label);
  for (const auto& [name, value] : request.headers) call.headers[lower(name)] = value;
  if (const std::string* type = call.header("content-type")) {
    // "Application/JSON ; charset=utf-8" becomes "application/json": parameters are cut and blanks
    // are trimmed on both sides. An all-blank type ends up empty.
    std::string bare = lower(type->substr(0, type->find(';')));
    bare.erase(bare.find_last_not_of(" \t") + 1);
    bare.erase(0, bare.find_first_not_of(" \t"));
    call.content_type = bare;
  }
  const std::string* origin = call.header("origin");
  // A missing Origin header counts as not local.
  call.local_content = origin != nullptr && *origin == app_origin;
  return call;
}

HeaderList answer_headers(std::string_view content_type, HeaderList extra) {
  HeaderList headers{{"Content-Type", std::string(content_type)}};
  for (auto& header : extra) {
    // A Content-Type in `extra`, in any case, is dropped, so the type given first stays the only
    // one.
    if (lower(header.first) != "content-type") headers.push_back(std::move(header));
  }
  return headers;
}

HeaderList ipc_cors_headers(std::string_view app_origin) {
  return {
      {"Access-Control-Allow-Origin", std::string(app_origin)},
      {"Access-Control-Allow-Methods", "POST, OPTIONS"},
      {"Access-Control-Allow-Headers", "*"},
      {"Access-Control-Expose-Headers", "*"},
      {"Vary", "Origin"},
  };
}

}  // namespace sedorin
