#include "assets/asset_answer.hpp"

#include "assets/content_types.hpp"
#include "assets/security_policy.hpp"
#include "core/percent_decode.hpp"

namespace sedorin {
namespace {

AssetAnswer not_found() {
  return AssetAnswer{404, "text/plain; charset=utf-8", "Not Found", std::nullopt};
}

}  // namespace

AssetAnswer answer_asset(const EmbeddedFiles& files, std::string_view stored_policy,
                         std::string_view request_path) {
  Result<std::string> decoded = percent_decode(request_path);
  // Undecodable escapes like "/%zz" and a decoded NUL byte end here as 404.
  if (!decoded.ok() || decoded.value().find('\0') != std::string::npos) return not_found();
  std::string& key = decoded.value();
  if (key.empty() || key == "/") key = "/index.html";
  Result<std::string> bytes = files.read(key);
  if (!bytes.ok()) {
    // Only a missing key is a 404; an entry that cannot be read from the blob becomes a 500
    // carrying the read's message.
    if (bytes.error().category == ErrorCategory::kNotFound) return not_found();
    return AssetAnswer{500, "text/plain; charset=utf-8", bytes.error().message, std::nullopt};
  }
  AssetAnswer answer{200, std::string(content_type_for(key)), std::move(bytes).value(), std::nullopt};
  if (answer.content_type.rfind("text/html", 0) == 0) {
    const auto hashes = files.hashes_for(key);
    answer.policy = compose_policy(stored_policy, hashes);
  }
  return answer;
}

}  // namespace sedorin
