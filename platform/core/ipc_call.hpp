#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/ipc.hpp"
#include "core/router.hpp"

namespace sedorin {

// An ipc:// request as the web view hands it over, before it means anything to the router.
struct IpcHttpRequest {
  std::string method;
  std::string path;  // as in the URI, still percent-encoded: "/plugin%3Asql%7Cselect"
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Reads an ipc:// body through `read`, which fills up to `size` bytes at `buffer` and returns how many
// it filled: 0 at the end, a negative number when the body cannot be read. Gives the whole body, or the
// answer to send instead: 413 once the body passes kMaxBodyBytes (reading stops there), 400 when it
// cannot be read to its end, since a cut-off body must never reach a command as if it were whole.
[[nodiscard]] std::variant<std::string, IpcResponse> read_ipc_body(
    const std::function<std::int64_t(char* buffer, std::size_t size)>& read);

// Writes one part of a streamed call's body into its sink; the answer to send instead when that fails.
[[nodiscard]] std::optional<IpcResponse> write_body_part(BodySink& sink, std::string_view part);

// Reads a streamed command's body through `read` (as read_ipc_body) into `sink`, whatever its size.
// Gives nothing once the whole body is in, or the answer to send instead: 400 when the body cannot be
// read to its end, the sink's error when it cannot take a part (reading stops there).
[[nodiscard]] std::optional<IpcResponse> stream_ipc_body(
    const std::function<std::int64_t(char* buffer, std::size_t size)>& read, BodySink& sink);

// The answer of a streamed call once its whole body is in the sink: the sink's, or its failure.
[[nodiscard]] IpcResponse finish_body(BodySink& sink);

// Turns a request into a call for the router, or answers it at once: a CORS preflight (OPTIONS)
// gets 204, another method than POST 405, a path naming no command 404. The call counts as local
// content of `window_label` only when its Origin header is exactly `app_origin`; the router refuses
// every other caller before any command runs.
[[nodiscard]] std::variant<IpcRequest, IpcResponse> to_ipc_call(const IpcHttpRequest& request,
                                                                std::string_view app_origin,
                                                                std::string_view window_label);

// The header list of an app:// or ipc:// answer. It names the content type itself: once a scheme
// answer has headers, WebKit's fetch() reads Content-Type from them and nowhere else, and the page
// decodes JSON, text and bytes by it.
[[nodiscard]] HeaderList answer_headers(std::string_view content_type, HeaderList extra);

// The CORS headers every ipc:// answer carries, so that our page's fetch may read it.
[[nodiscard]] HeaderList ipc_cors_headers(std::string_view app_origin);

}  // namespace sedorin
