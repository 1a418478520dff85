/*
 * Parses the version and development-server texts of the configuration and builds the application
 * context from them. parse_number and identifiers_valid check the pieces that
 * parse_semantic_version and parse_server_address cut out of their texts. build_context runs both
 * parsers and checks that /index.html is embedded before it fills in anything, so a failure
 * returns only the error. The shell part keeps the address of `files`, not a copy, so the embedded
 * files must outlive the context.
 */
#include "lib/context.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>
#include <span>

#include "acl/grant_check.hpp"

namespace app_lib {
namespace {

using sedorin::ErrorCategory;
using sedorin::make_error;

// Accepts plain decimal digits only: "0" passes but "01" and "" do not. from_chars must use up the
// whole text, so "1a" stops at 'a' and fails, and a value past the range of uint64_t fails as
// well.
bool parse_number(std::string_view text, std::uint64_t& out) {
  if (text.empty() || (text.size() > 1 && text.front() == '0')) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

bool identifiers_valid(std::string_view text) {
  if (text.empty()) return false;
  std::size_t start = 0;
  // The bound is <= so that a text ending in '.' gets one more pass with start equal to the size,
  // finds an empty identifier and fails. After the last identifier start moves past the size and
  // the loop ends: for "rc.1" the passes check "rc", then "1", and start ends at 5.
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('.', start), text.size());
    if (end == start) return false;
    for (char c : text.substr(start, end - start)) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
    }
    start = end + 1;
  }
  return true;
}

}  // namespace

sedorin::Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  auto fail = [&] {
    return make_error(ErrorCategory::kFailed, "not a semantic version: \"" + std::string(text) + "\"");
  };
  SemanticVersion version;
  std::string_view core = text;
  // "+" is split off before "-", so a hyphen in the build stays there, while the first hyphen of
  // the rest starts the pre-release: "1.0.0-rc-1+sha.abc" gives build "sha.abc", pre-release
  // "rc-1" and core "1.0.0".
  if (const auto plus = core.find('+'); plus != std::string_view::npos) {
    version.build = std::string(core.substr(plus + 1));
    if (!identifiers_valid(version.build)) return fail();
    core = core.substr(0, plus);
  }
  if (const auto dash = core.find('-'); dash != std::string_view::npos) {
    version.pre_release = std::string(core.substr(dash + 1));
    if (!identifiers_valid(version.pre_release)) return fail();
    core = core.substr(0, dash);
  }
  const auto first = core.find('.');
  const auto second = first == std::string_view::npos ? first : core.find('.', first + 1);
  // In effect exactly two dots are needed: with one the check fails here, and a third leaves a
  // patch text such as "3.4", which parse_number rejects.
  if (second == std::string_view::npos) return fail();
  if (!parse_number(core.substr(0, first), version.major) ||
      !parse_number(core.substr(first + 1, second - first - 1), version.minor) ||
      !parse_number(core.substr(second + 1), version.patch)) {
    return fail();
  }
  return version;
}

sedorin::Result<ServerAddress> parse_server_address(std::string_view text) {
  auto fail = [&] {
    return make_error(ErrorCategory::kFailed, "not a server address: \"" + std::string(text) + "\"");
  };
  ServerAddress address;
  const auto scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos) return fail();
  address.scheme = std::string(text.substr(0, scheme_end));
  if (address.scheme != "http" && address.scheme != "https") return fail();
  std::string_view rest = text.substr(scheme_end + 3);
  const auto path_start = rest.find('/');
  address.path = path_start == std::string_view::npos ? "/" : std::string(rest.substr(path_start));
  std::string_view authority = rest.substr(0, path_start);
  address.port = address.scheme == "https" ? 443 : 80;
  if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    std::uint64_t port = 0;
    if (!parse_number(authority.substr(colon + 1), port) || port == 0 || port > 65535) return fail();
    address.port = static_cast<std::uint16_t>(port);
    authority = authority.substr(0, colon);
  }
  if (authority.empty()) return fail();
  address.host = std::string(authority);
  return address;
}

sedorin::Result<AppContext> build_context(const AppConfig& config, const sedorin::EmbeddedFiles& files) {
  auto version = parse_semantic_version(config.version);
  if (!version.ok()) return version.error();
  auto dev_server = parse_server_address(config.dev_url);
  if (!dev_server.ok()) return dev_server.error();
  if (files.find("/index.html") == nullptr) {
    return make_error(ErrorCategory::kFailed, "the embedded files hold no /index.html");
  }

  AppContext context;
  context.package = PackageInfo{std::string(config.product_name), std::move(version).value(),
                                std::string(config.description), std::string(config.identifier),
                                std::string(config.author)};
  context.frontend_dist = std::string(config.frontend_dist);
  context.dev_server = std::move(dev_server).value();
  context.bundle_icons.assign(config.bundle_icons.begin(), config.bundle_icons.end());

  context.shell.application_id = std::string(config.identifier);
  const WindowConfig& w = config.window;
  context.shell.window = sedorin::WindowOptions{
      std::string(w.label), std::string(w.title), w.width,   w.height,  w.min_width, w.min_height,
      w.resizable,          w.decorated,          w.visible, w.focused, w.centered};
  context.shell.files = &files;
  context.shell.policy = std::string(config.csp);
  context.shell.grants = std::make_shared<sedorin::GrantCheck>();
  context.shell.icon =
      sedorin::RgbaImage{32, 32, std::span<const unsigned char>(window_icon_rgba(), window_icon_size())};
  return context;
}

}  // namespace app_lib
