#include "sql/database_url.hpp"

#include <string>

namespace sedorin {

namespace {

constexpr std::string_view kScheme = "sqlite:";

Error bad_url(std::string_view url, std::string_view why) {
  return make_error(ErrorCategory::kBadRequest,
                    "Invalid database URL \"" + std::string(url) + "\": " + std::string(why));
}

}  // namespace

Result<DatabaseLocation> resolve_database_url(std::string_view url, const std::filesystem::path& data_dir) {
  if (url.substr(0, kScheme.size()) != kScheme) return bad_url(url, "it must start with \"sqlite:\"");
  std::string_view rest = url.substr(kScheme.size());
  DatabaseLocation location;
  if (const size_t query = rest.rfind('?'); query != std::string_view::npos) {
    if (rest.substr(query + 1) != "mode=ro") return bad_url(url, "the only supported option is ?mode=ro");
    location.read_only = true;
    rest = rest.substr(0, query);
  }
  if (rest.empty()) return bad_url(url, "the path is empty");
  // SQLite takes a C string: a NUL would silently cut the path short.
  if (rest.find('\0') != std::string_view::npos) return bad_url(url, "the path holds a NUL character");

  const std::filesystem::path path{std::string(rest)};
  if (path.is_absolute()) {
    location.path = path;
    return location;
  }
  // A relative URL names a file in the data folder, never one beside or above it.
  const std::filesystem::path inside = path.lexically_normal();
  if (inside.empty() || *inside.begin() == "..")
    return bad_url(url, "a relative path must stay in the data folder");
  if (!inside.has_filename() || inside.filename() == ".") return bad_url(url, "the path names no file");
  location.path = (data_dir / inside).lexically_normal();
  location.in_data_dir = true;
  return location;
}

}  // namespace sedorin
