#include "opener_scope.hpp"

#include <utility>

#include "glob.hpp"
#include "grants.hpp"

namespace sedorin {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> values(std::string_view key, std::string_view command) {
  std::vector<std::string> out;
  for (auto value : built_in_grants().allowed_values("opener", key, command)) out.emplace_back(value);
  return out;
}

}  // namespace

OpenerScope::OpenerScope()
    : OpenerScope(values("url", "plugin:opener|open_url"), values("path", "plugin:opener|open_path")) {}

OpenerScope::OpenerScope(std::vector<std::string> url_patterns, std::vector<std::string> path_patterns)
    : url_patterns_(std::move(url_patterns)), path_patterns_(std::move(path_patterns)) {}

Status OpenerScope::check_url(std::string_view url) const {
  if (url.find('\0') == std::string_view::npos) {
    for (const auto& pattern : url_patterns_) {
      if (glob_match(pattern, url)) return ok_status();
    }
  }
  return make_error(ErrorCategory::kDenied,
                    "Not allowed to open the address " + std::string(url.substr(0, 200)));
}

Result<fs::path> OpenerScope::check_path(std::string_view path) const {
  if (path.find('\0') != std::string_view::npos) {
    return make_error(ErrorCategory::kDenied, "Not allowed to open a path holding a NUL byte");
  }
  const fs::path requested(path);
  if (!requested.is_absolute()) {
    return make_error(ErrorCategory::kBadRequest, "The path to open must be absolute: " + std::string(path));
  }
  std::error_code ec;
  fs::path real = fs::canonical(requested, ec);
  if (ec) return make_error(ErrorCategory::kNotFound, "No such file: " + std::string(path));
  if (!fs::is_regular_file(real, ec)) {
    return make_error(ErrorCategory::kDenied, "Not allowed to open " + std::string(path) + ": not a file");
  }
  const GlobOptions options{/*star_crosses_slash=*/false, /*ignore_case=*/true};
  for (const auto& pattern : path_patterns_) {
    if (glob_match(pattern, real.native(), options)) return real;
  }
  return make_error(ErrorCategory::kDenied, "Not allowed to open " + std::string(path));
}

}  // namespace sedorin
