#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "assets/embedded_files.hpp"
#include "core/result.hpp"
#include "lib/app_config.hpp"
#include "shell/shell.hpp"

namespace app_lib {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // after "-", may be empty
  std::string build;        // after "+", may be empty
};

// "major.minor.patch" with optional "-pre.release" and "+build"; numbers without leading zeros.
[[nodiscard]] sedorin::Result<SemanticVersion> parse_semantic_version(std::string_view text);

// An http(s) address of the development server.
struct ServerAddress {
  std::string scheme;
  std::string host;
  std::uint16_t port = 0;
  std::string path;
};
[[nodiscard]] sedorin::Result<ServerAddress> parse_server_address(std::string_view text);

struct PackageInfo {
  std::string product_name;
  SemanticVersion version;
  std::string description;
  std::string identifier;
  std::string author;
};

// Everything the application is built from: what the shell needs plus the package and build
// settings it describes itself with.
struct AppContext {
  PackageInfo package;
  std::string frontend_dist;
  ServerAddress dev_server;
  std::vector<std::string> bundle_icons;
  sedorin::ShellContext shell;
};

// Assembles the context from the configuration, the grants compiled into the program, the
// embedded files and the window icon. Fails when a text of the configuration does not parse.
[[nodiscard]] sedorin::Result<AppContext> build_context(const AppConfig& config,
                                                        const sedorin::EmbeddedFiles& files);

}  // namespace app_lib
