/*
 * Serves the files of a built page's folder and the security policy that goes with its HTML. The
 * constructor canonicalises the folder once, finds each double-quoted script src in index.html,
 * hashes every script that locate resolves below the root, and hands those hashes with the stored
 * policy to compose_policy. The resulting policy is kept and never recomputed. get resolves each
 * request through the same locate, reads the whole file, and attaches that policy only to answers
 * whose content type starts with text/html. Every refusal, whether of the path or of the read,
 * leaves the default 404 answer untouched.
 */
#include "host/static_site.hpp"

#include <openssl/evp.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <vector>

#include "assets/content_types.hpp"
#include "assets/security_policy.hpp"

namespace sedorin {

namespace fs = std::filesystem;

namespace {

// Reads the file as raw bytes. The result is nullopt only when the stream cannot be opened, so an
// empty file gives an empty string, not a refusal.
std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Returns the digest as a policy source expression, the base64 text wrapped in 'sha256-' and a
// closing quote.
std::string sha256_source(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  // Holds the base64 length plus one byte for the NUL that EVP_EncodeBlock writes. For a 32-byte
  // SHA-256 digest that is 4 * ((32 + 2) / 3) = 44 characters, plus 1.
  std::string base64(4 * ((length + 2) / 3) + 1, '\0');
  const int written =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), digest, static_cast<int>(length));
  // EVP_EncodeBlock returns the length without the NUL, so resizing to it drops the terminator.
  base64.resize(static_cast<std::size_t>(written));
  return "'sha256-" + base64 + "'";
}

// Where `request_path` lands below `root`, or nothing when it would leave it or names no file.
std::optional<fs::path> locate(const fs::path& root, std::string_view request_path) {
  // Refuses an empty path and any path without a leading '/', so "secret.txt" and "" give 404. A
  // NUL is refused because the operating system would end the path there: "/index.html\0.js" would
  // otherwise open index.html.
  if (request_path.empty() || request_path.front() != '/' ||
      request_path.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  if (request_path == "/") request_path = "/index.html";
  // The leading '/' is dropped because joining an absolute path with operator/ would replace root
  // entirely.
  const fs::path relative = fs::path(request_path.substr(1));
  // Any ".." component is refused, even one that would stay inside, such as
  // "/assets/../index.html".
  for (const auto& part : relative) {
    if (part == "..") return std::nullopt;
  }
  std::error_code ec;
  // canonical follows symlinks and fails on a missing file, which gives ec and so 404.
  const fs::path real = fs::canonical(root / relative, ec);
  // A directory such as "/assets" resolves but is not a regular file.
  if (ec || !fs::is_regular_file(real, ec)) return std::nullopt;
  // A symlink inside the page's folder must not lead out of it.
  auto [r, p] = std::mismatch(root.begin(), root.end(), real.begin(), real.end());
  // Every root component must match the start of the resolved path. Comparing whole components
  // keeps a sibling folder such as "/dist2" from passing as being inside "/dist".
  if (r != root.end()) return std::nullopt;
  return real;
}

}  // namespace

StaticSite::StaticSite(fs::path dist, std::string_view stored_policy) {
  std::error_code ec;
  root_ = fs::canonical(dist, ec);
  // When the folder cannot be canonicalised, root_ keeps the path exactly as given.
  if (ec) root_ = dist;
  std::vector<std::string> hashes;
  if (auto index = read_file(root_ / "index.html")) {
    // Matches only src attributes in double quotes, case-insensitively. Inline scripts and
    // single-quoted src values add no hash. The regex is static, so it is compiled once.
    static const std::regex kScript(R"re(<script\b[^>]*\bsrc="([^"]+)")re", std::regex::icase);
    for (std::sregex_iterator it(index->begin(), index->end(), kScript), end; it != end; ++it) {
      // A src without a leading '/', or one naming a file outside the root, yields no hash.
      if (auto path = locate(root_, (*it)[1].str())) {
        if (auto script = read_file(*path)) hashes.push_back(sha256_source(*script));
      }
    }
  }
  // The views point into hashes, which lives until the end of the constructor, past the
  // compose_policy call.
  std::vector<std::string_view> sources(hashes.begin(), hashes.end());
  html_policy_ = compose_policy(stored_policy, sources);
}

// Answer starts as a 404 plain-text "Not found", and each failed step returns it unchanged.
StaticSite::Answer StaticSite::get(std::string_view request_path) const {
  Answer answer;
  auto path = locate(root_, request_path);
  if (!path) return answer;
  auto body = read_file(*path);
  if (!body) return answer;
  answer.status = 200;
  answer.body = std::move(*body);
  answer.content_type = std::string(content_type_for(path->string()));
  // rfind at position 0 is a starts-with test, so "text/html; charset=utf-8" matches.
  if (answer.content_type.rfind("text/html", 0) == 0) answer.policy = html_policy_;
  return answer;
}

}  // namespace sedorin
