#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace sedorin {

// The built page served from disk: "/" is index.html, other paths are looked up below the page's
// folder and never outside it. HTML answers carry the security policy with the SHA-256 hashes of the
// scripts that index.html loads, as the program adds the hash of its embedded script.
class StaticSite {
 public:
  struct Answer {
    int status = 404;
    std::string content_type = "text/plain; charset=utf-8";
    std::string body = "Not found";
    std::string policy;  // set for HTML answers
  };

  StaticSite(std::filesystem::path dist, std::string_view stored_policy);

  [[nodiscard]] Answer get(std::string_view request_path) const;
  [[nodiscard]] const std::string& html_policy() const { return html_policy_; }

 private:
  std::filesystem::path root_;
  std::string html_policy_;
};

}  // namespace sedorin
