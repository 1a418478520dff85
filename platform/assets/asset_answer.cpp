#include "asset_answer.hpp"

#include "content_types.hpp"
#include "security_policy.hpp"

namespace sedorin {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decodes a path; nullopt for a broken escape or a decoded NUL.
std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_value(text[i + 1]);
    const int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0 || (high == 0 && low == 0)) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

AssetAnswer not_found() {
  return AssetAnswer{404, "text/plain; charset=utf-8", "Not Found", std::nullopt};
}

}  // namespace

AssetAnswer answer_asset(const EmbeddedFiles& files, std::string_view stored_policy,
                         std::string_view request_path) {
  std::optional<std::string> key = percent_decode(request_path);
  if (!key) return not_found();
  if (key->empty() || *key == "/") *key = "/index.html";
  Result<std::string> bytes = files.read(*key);
  if (!bytes.ok()) {
    if (bytes.error().category == ErrorCategory::kNotFound) return not_found();
    return AssetAnswer{500, "text/plain; charset=utf-8", bytes.error().message, std::nullopt};
  }
  AssetAnswer answer{200, std::string(content_type_for(*key)), std::move(bytes).value(), std::nullopt};
  if (answer.content_type.rfind("text/html", 0) == 0) {
    const auto hashes = files.hashes_for(*key);
    answer.policy = compose_policy(stored_policy, hashes);
  }
  return answer;
}

}  // namespace sedorin
