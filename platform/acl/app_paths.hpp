#pragma once

#include <filesystem>
#include <string_view>

namespace sedorin {

// The application identifier: it names the per-user data folder that holds "seating.db".
inline constexpr std::string_view kAppIdentifier = "io.github.sedorin";

// The program's database file in the application data folder.
inline constexpr std::string_view kDatabaseFileName = "seating.db";

// The user's data folder as GLib finds it: $XDG_DATA_HOME when set and not empty, else
// $HOME/.local/share (the password database's home when $HOME is unset).
[[nodiscard]] std::filesystem::path user_data_dir();

// The application's data folder, user_data_dir() / kAppIdentifier. It may not exist yet.
[[nodiscard]] std::filesystem::path app_data_dir();

}  // namespace sedorin
