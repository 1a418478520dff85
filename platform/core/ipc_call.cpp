#include "core/ipc_call.hpp"

#include "core/guarded.hpp"
#include "core/percent_decode.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

namespace sedorin {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // Casting through unsigned char keeps std::tolower defined for bytes above 0x7f.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

std::variant<std::string, IpcResponse> read_ipc_body(
    const std::function<std::int64_t(char* buffer, std::size_t size)>& read) {
  BodyBuffer body;
  // One 64 KiB buffer is reused for every read, and only the `got` bytes of each read are
  // appended.
  std::string buffer(64 * 1024, '\0');
  for (;;) {
    const std::int64_t got = read(buffer.data(), buffer.size());
    // A failed read discards everything gathered so far, even after earlier chunks succeeded.
    if (got < 0) return IpcResponse::failure(400, "The request body could not be read");
    if (got == 0) return std::move(body).take();
    if (!body.append(std::string_view(buffer.data(), static_cast<std::size_t>(got)))) {
      return IpcResponse::body_too_large();
    }
  }
}

std::optional<IpcResponse> write_body_part(BodySink& sink, std::string_view part) {
  if (Status taken = guarded([&] { return sink.write(part); }); !taken) return answer_of(taken.error());
  return std::nullopt;
}

std::optional<IpcResponse> stream_ipc_body(
    const std::function<std::int64_t(char* buffer, std::size_t size)>& read, BodySink& sink) {
  // No size cap applies here: each chunk goes straight to the sink and nothing is kept.
  std::string buffer(64 * 1024, '\0');
  for (;;) {
    const std::int64_t got = read(buffer.data(), buffer.size());
    if (got < 0) return IpcResponse::failure(400, "The request body could not be read");
    if (got == 0) return std::nullopt;
    if (auto failed = write_body_part(sink, std::string_view(buffer.data(), static_cast<std::size_t>(got)))) {
      return failed;
    }
  }
}

IpcResponse finish_body(BodySink& sink) {
  return answer_of(guarded([&] { return sink.finish(); }));
}

std::variant<IpcRequest, IpcResponse> to_ipc_call(const IpcHttpRequest& request, std::string_view app_origin,
                                                  std::string_view window_label) {
  const std::string method = lower(request.method);
  // The method is compared lower-cased, so "Post" passes too. A preflight gets an empty 204 body.
  if (method == "options") return IpcResponse{204, "text/plain; charset=utf-8", ""};
  if (method != "post") return IpcResponse::failure(405, "IPC calls must use POST");

  std::string_view path = request.path;
  // Only one leading slash is dropped, so "/" and "" both decode to an empty command and get 404.
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  Result<std::string> command = percent_decode(path);
  if (!command.ok() || command.value().empty() || command.value().find('\0') != std::string::npos) {
    return IpcResponse::failure(404, "No command named in " + request.path);
  }

  IpcRequest call;
  call.command = std::move(command).value();
  call.body = request.body;
  call.window_label = std::string(window_label);
  // Names are lower-cased so header() lookups match. When two names differ only in case, the later
  // value wins.
  for (const auto& [name, value] : request.headers) call.headers[lower(name)] = value;
  if (const std::string* type = call.header("content-type")) {
    std::string bare = lower(type->substr(0, type->find(';')));
    // Trims spaces and tabs at both ends, so " Application/JSON ; charset=UTF-8" becomes
    // "application/json". An all-blank value ends up empty.
    bare.erase(bare.find_last_not_of(" \t") + 1);
    bare.erase(0, bare.find_first_not_of(" \t"));
    call.content_type = bare;
  }
  const std::string* origin = call.header("origin");
  call.local_content = origin != nullptr && *origin == app_origin;
  return call;
}

HeaderList answer_headers(std::string_view content_type, HeaderList extra) {
  HeaderList headers{{"Content-Type", std::string(content_type)}};
  for (auto& header : extra) {
    // Any Content-Type among the extras is dropped, whatever its case, so the answer names its
    // type once and first.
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
