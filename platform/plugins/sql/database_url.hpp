#pragma once

#include <filesystem>
#include <string_view>

#include "core/result.hpp"

namespace sedorin {

// Where a database URL ("sqlite:<path>[?mode=ro]") points.
struct DatabaseLocation {
  std::filesystem::path path;
  bool read_only = false;
  bool in_data_dir = false;  // the URL named a relative path, resolved against the data folder
};

// Resolves a URL: a relative path against the application data folder (refused when it would leave
// it), an absolute path as it is, for the plugin to judge against the file-system scope. The only
// option is "?mode=ro"; the last "?" starts it, so a path may itself hold a "?".
[[nodiscard]] Result<DatabaseLocation> resolve_database_url(std::string_view url,
                                                            const std::filesystem::path& data_dir);

}  // namespace sedorin
