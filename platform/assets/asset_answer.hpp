#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "assets/embedded_files.hpp"

namespace sedorin {

// What the app:// scheme sends back for one request.
struct AssetAnswer {
  int status = 200;
  std::string content_type;
  std::string body;
  std::optional<std::string> policy;  // the Content-Security-Policy header, HTML answers only
};

// Answers a request path from the table: "/" (or nothing) stands for "/index.html", any other
// path is looked up exactly after percent-decoding. A path the table lacks gets 404. HTML answers
// carry `stored_policy` with the script hashes that apply to that page.
[[nodiscard]] AssetAnswer answer_asset(const EmbeddedFiles& files, std::string_view stored_policy,
                                       std::string_view request_path);

}  // namespace sedorin
