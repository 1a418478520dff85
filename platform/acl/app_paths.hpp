#pragma once

#include <filesystem>
#include <string_view>

namespace sedorin {

// The user's data folder as GLib finds it: $XDG_DATA_HOME when set and not empty, else
// $HOME/.local/share (the password database's home when $HOME is unset).
[[nodiscard]] std::filesystem::path user_data_dir();

// The data folder of the application with this identifier, user_data_dir() / identifier. It may not
// exist yet.
[[nodiscard]] std::filesystem::path app_data_dir(std::string_view identifier);

}  // namespace sedorin
