#include "acl/opener_scope.hpp"

#include <utility>

#include "acl/glob.hpp"
#include "acl/grants.hpp"
#include "core/percent_decode.hpp"

namespace sedorin {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> values(std::string_view key, std::string_view command) {
  std::vector<std::string> out;
  for (auto value : built_in_grants().allowed_values("opener", key, command)) out.emplace_back(value);
  return out;
}

std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Whether a mailto: address carries an "attach" or "attachment" field, which some mail programs obey
// by attaching the named local file. Field names are compared as the mail program would read them:
// percent escapes decoded, case and surrounding blanks ignored; a name that does not decode counts.
bool names_mail_attachment(std::string_view url) {
  constexpr std::string_view kMailto = "mailto:";
  if (ascii_lower(std::string(url.substr(0, kMailto.size()))) != kMailto) return false;
  const std::size_t query = url.find('?');
  if (query == std::string_view::npos) return false;
  std::string_view fields = url.substr(query + 1);
  while (!fields.empty()) {
    const std::size_t end = fields.find('&');
    const std::string_view field = fields.substr(0, end);
    fields = end == std::string_view::npos ? std::string_view() : fields.substr(end + 1);
    Result<std::string> name = percent_decode(field.substr(0, field.find('=')));
    if (!name) return true;
    std::string lowered = ascii_lower(std::move(name).value());
    const std::size_t first = lowered.find_first_not_of(" \t");
    const std::size_t last = lowered.find_last_not_of(" \t");
    lowered = first == std::string::npos ? std::string() : lowered.substr(first, last - first + 1);
    if (lowered == "attach" || lowered == "attachment") return true;
  }
  return false;
}

// The real location of the absolute path `path` names. `verb` says what the caller was asked to do.
Result<fs::path> resolve_absolute(std::string_view path, std::string_view verb) {
  if (path.find('\0') != std::string_view::npos) {
    return make_error(ErrorCategory::kDenied,
                      "Not allowed to " + std::string(verb) + " a path holding a NUL byte");
  }
  const fs::path requested(path);
  if (!requested.is_absolute()) {
    return make_error(ErrorCategory::kBadRequest,
                      "The path to " + std::string(verb) + " must be absolute: " + std::string(path));
  }
  std::error_code ec;
  fs::path real = fs::canonical(requested, ec);
  if (ec) return make_error(ErrorCategory::kNotFound, "No such file: " + std::string(path));
  return real;
}

}  // namespace

OpenerScope::OpenerScope()
    : OpenerScope(values("url", "plugin:opener|open_url"), values("path", "plugin:opener|open_path")) {}

OpenerScope::OpenerScope(std::vector<std::string> url_patterns, std::vector<std::string> path_patterns)
    : url_patterns_(std::move(url_patterns)), path_patterns_(std::move(path_patterns)) {}

Result<OpenableUrl> OpenerScope::check_url(std::string_view url) const {
  const auto refused = [&](std::string_view why) {
    return make_error(ErrorCategory::kDenied, "Not allowed to open the address " +
                                                  std::string(url.substr(0, 200)) + std::string(why));
  };
  // A line break or another control character may end the address early for the program that
  // receives it, which then reads the rest as something else.
  for (unsigned char c : url) {
    if (c < 0x20 || c == 0x7F) {
      return make_error(ErrorCategory::kDenied, "Not allowed to open an address holding a control character");
    }
  }
  bool matched = false;
  for (const auto& pattern : url_patterns_) matched = matched || glob_match(pattern, url);
  if (!matched) return refused("");
  if (names_mail_attachment(url)) return refused(": a mail address may not name a file to attach");
  return OpenableUrl(std::string(url));
}

Result<OpenableFile> OpenerScope::check_path(std::string_view path) const {
  Result<fs::path> real = resolve_absolute(path, "open");
  if (!real) return real.error();
  std::error_code ec;
  if (!fs::is_regular_file(real.value(), ec)) {
    return make_error(ErrorCategory::kDenied, "Not allowed to open " + std::string(path) + ": not a file");
  }
  const GlobOptions options{/*star_crosses_slash=*/false, /*ignore_case=*/true};
  for (const auto& pattern : path_patterns_) {
    if (glob_match(pattern, real.value().native(), options)) return OpenableFile(std::move(real).value());
  }
  return make_error(ErrorCategory::kDenied, "Not allowed to open " + std::string(path));
}

Result<RevealableItem> OpenerScope::check_reveal(std::string_view path) const {
  Result<fs::path> real = resolve_absolute(path, "show");
  if (!real) return real.error();
  return RevealableItem(std::move(real).value());
}

}  // namespace sedorin
