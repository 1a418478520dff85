#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "acl/admitted_path.hpp"
#include "core/result.hpp"

namespace sedorin {

// The page's base-folder code for the application data folder (`BaseDirectory.AppData`).
inline constexpr std::int64_t kBaseDirAppData = 14;

// Which files the file-system commands may reach: the fixed entries of the grants (with `$APPDATA`
// standing for the application data folder) plus the paths chosen in dialogs during this run.
//
// Every judgement is made on real locations: a requested path is resolved by the operating system
// (".." after the folders it walks through, repeated slashes, every symlink), and a path that does not
// exist yet is judged by its resolved folder plus its file name. A fixed entry is resolved except for its
// last part, so a symlink standing at an allowed name and leading elsewhere is refused. Paths are taken
// literally: percent escapes are never decoded here, and a NUL byte is refused.
class FsScope {
 public:
  // Takes the fixed entries from the file-system scope of the built-in grants.
  explicit FsScope(std::filesystem::path app_data_dir);
  // Takes the given fixed entries: exact paths, optionally beginning with "$APPDATA".
  // Throws std::invalid_argument for an entry it cannot read (a wildcard or another variable).
  FsScope(std::filesystem::path app_data_dir, const std::vector<std::string_view>& allowed,
          const std::vector<std::string_view>& denied = {});

  // Admits the file that `path` names now (a dialog's answer) until the process ends. Thread-safe.
  // Returns false, admitting nothing, when `path` is not absolute or holds a NUL byte.
  bool allow(const std::filesystem::path& path);

  // Resolves the path a call names (relative paths need `base_dir`, and only kBaseDirAppData is
  // known) to the real location of an admitted file, and opens its folder for the caller to work
  // beneath. Errors: kBadRequest for an unusable path or base folder, kNotFound when the folder of an
  // admitted file does not exist, kDenied when the file is outside the scope (whether or not its
  // folder exists) or a folder on the way was swapped for a symlink while it was checked.
  [[nodiscard]] Result<AdmittedPath> check(std::string_view raw_path,
                                           std::optional<std::int64_t> base_dir = std::nullopt) const;

  // A file of the SQL plugin's own in the application data folder, which the plugin may reach whatever
  // the entries say: `relative` is a lexically normal path below the folder ("seating.db",
  // "sub/x.db"). The folder is resolved once and opened from "/" one part at a time, then each folder of
  // `relative` beneath it without following any symlink, so no link in the data folder can lead out of
  // it. With `create`, the data folder and missing folders of `relative` are created on the way, each
  // the account's alone (kPrivateFolderMode).
  // Errors: kBadRequest for a `relative` that leaves the folder or names no file, kNotFound when a folder
  // is missing (and not created), kDenied when a part of `relative` is a symlink or not a folder.
  [[nodiscard]] Result<AdmittedPath> check_app_data_file(const std::filesystem::path& relative,
                                                         bool create) const;

  [[nodiscard]] const std::filesystem::path& app_data_dir() const { return app_data_dir_; }

 private:
  // The admitted file at `real` (a resolved path): its folder is opened from "/" one part at a time,
  // refusing any part that is not a folder now, a symlink included. Since `real` holds no symlink, a
  // part that has become one was swapped in after the check.
  [[nodiscard]] static Result<AdmittedPath> open_beneath_folder(const std::filesystem::path& real,
                                                                std::string_view raw_path);
  // Whether the resolved location `real` is admitted.
  [[nodiscard]] bool admits(const std::filesystem::path& real) const;
  // Whether `path`, taken as written because it cannot be resolved, names an admitted file.
  [[nodiscard]] bool admits_as_written(const std::filesystem::path& path) const;

  std::filesystem::path app_data_dir_;
  std::vector<std::filesystem::path> allowed_;  // fixed entries, variables replaced
  std::vector<std::filesystem::path> denied_;
  mutable std::shared_mutex mutex_;
  std::set<std::filesystem::path> chosen_;  // real locations at the time of choosing
};

}  // namespace sedorin
