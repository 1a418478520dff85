#include "acl/fs_scope.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "acl/grants.hpp"
#include "acl/private_files.hpp"

namespace sedorin {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAppDataVariable = "$APPDATA";

std::vector<std::string_view> fixed_fs_entries(bool allowed) {
  std::vector<std::string_view> out;
  for (const auto& scope : built_in_grants().global) {
    if (scope.plugin != "fs") continue;
    for (const auto& e : allowed ? scope.allow : scope.deny) {
      if (e.key == "path") out.push_back(e.value);
    }
  }
  return out;
}

fs::path expand(const fs::path& app_data_dir, std::string_view entry) {
  if (entry.find('*') != std::string_view::npos || entry.find('?') != std::string_view::npos) {
    throw std::invalid_argument("file-system scope entries must be exact paths: " + std::string(entry));
  }
  if (entry.substr(0, kAppDataVariable.size()) == kAppDataVariable) {
    std::string_view rest = entry.substr(kAppDataVariable.size());
    if (rest.empty()) return app_data_dir.lexically_normal();
    if (rest.front() != '/') throw std::invalid_argument("unknown variable in " + std::string(entry));
    return (app_data_dir / fs::path(rest.substr(1))).lexically_normal();
  }
  if (!entry.empty() && entry.front() == '$') {
    throw std::invalid_argument("unknown variable in " + std::string(entry));
  }
  fs::path path(entry);
  if (!path.is_absolute()) throw std::invalid_argument("scope entry is not absolute: " + std::string(entry));
  return path.lexically_normal();
}

bool names_a_file(const fs::path& name) {
  return !name.empty() && name != "." && name != "..";
}

// Where the operating system would land for `path`, following every symlink. A path that does not
// exist is its resolved folder plus its name, which is also where a new file would be created.
Result<fs::path> real_location(const fs::path& path) {
  std::error_code ec;
  const bool exists = fs::exists(path, ec);
  if (ec)
    return make_error(ErrorCategory::kDenied, "Cannot examine path " + path.string() + ": " + ec.message());
  if (exists) {
    fs::path resolved = fs::canonical(path, ec);
    if (ec)
      return make_error(ErrorCategory::kDenied, "Cannot resolve path " + path.string() + ": " + ec.message());
    return resolved;
  }
  if (!names_a_file(path.filename())) {
    return make_error(ErrorCategory::kNotFound, "No such file: " + path.string());
  }
  fs::path folder = fs::canonical(path.parent_path(), ec);
  if (ec) return make_error(ErrorCategory::kNotFound, "No such folder: " + path.parent_path().string());
  return folder / path.filename();
}

// A fixed entry's location: its folder resolved, its last part taken as written, so that only the file
// standing at that very name is admitted and never what a symlink there points to.
fs::path entry_location(const fs::path& entry) {
  std::error_code ec;
  fs::path folder = fs::canonical(entry.parent_path(), ec);
  if (ec || !names_a_file(entry.filename())) return entry;
  return folder / entry.filename();
}

// A path that cannot be resolved, taken as written: lexically normalised, a trailing slash dropped.
fs::path written_location(const fs::path& path) {
  fs::path normal = path.lexically_normal();
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
  return normal;
}

}  // namespace

FsScope::FsScope(fs::path app_data_dir)
    : FsScope(std::move(app_data_dir), fixed_fs_entries(true), fixed_fs_entries(false)) {}

FsScope::FsScope(fs::path app_data_dir, const std::vector<std::string_view>& allowed,
                 const std::vector<std::string_view>& denied)
    : app_data_dir_(std::move(app_data_dir)) {
  for (auto entry : allowed) allowed_.push_back(expand(app_data_dir_, entry));
  for (auto entry : denied) denied_.push_back(expand(app_data_dir_, entry));
}

bool FsScope::allow(const fs::path& path) {
  const std::string& text = path.native();
  if (!path.is_absolute() || text.find('\0') != std::string::npos) return false;
  Result<fs::path> location = real_location(path);
  fs::path admitted = location.ok() ? std::move(location).value() : path.lexically_normal();
  std::unique_lock lock(mutex_);
  chosen_.insert(std::move(admitted));
  return true;
}

Result<AdmittedPath> FsScope::check(std::string_view raw_path, std::optional<std::int64_t> base_dir) const {
  if (raw_path.empty()) return make_error(ErrorCategory::kBadRequest, "The path is empty");
  if (raw_path.find('\0') != std::string_view::npos) {
    return make_error(ErrorCategory::kDenied, "Forbidden path: it holds a NUL byte");
  }
  fs::path path(raw_path);
  if (base_dir) {
    if (*base_dir != kBaseDirAppData) {
      return make_error(ErrorCategory::kBadRequest,
                        "Base directory " + std::to_string(*base_dir) + " is not supported");
    }
    path = app_data_dir_ / path;  // an absolute path stays as it is
  }
  if (!path.is_absolute()) {
    return make_error(ErrorCategory::kBadRequest,
                      "The path must be absolute or relative to a base directory: " + std::string(raw_path));
  }
  const std::string forbidden =
      "Forbidden path: " + std::string(raw_path) + " is outside the file-system scope";
  Result<fs::path> location = real_location(path);
  if (!location.ok()) {
    // Only a path the scope would admit learns why it cannot be reached; any other is just forbidden,
    // so that calls cannot probe which folders exist outside the scope.
    return admits_as_written(written_location(path)) ? location.error()
                                                     : make_error(ErrorCategory::kDenied, forbidden);
  }
  if (!admits(location.value())) return make_error(ErrorCategory::kDenied, forbidden);
  return open_beneath_folder(location.value(), raw_path);
}

bool FsScope::admits(const fs::path& real) const {
  for (const auto& entry : denied_) {
    if (entry_location(entry) == real) return false;
  }
  for (const auto& entry : allowed_) {
    if (entry_location(entry) == real) return true;
  }
  std::shared_lock lock(mutex_);
  return chosen_.count(real) > 0;
}

bool FsScope::admits_as_written(const fs::path& path) const {
  for (const auto& entry : denied_) {
    if (entry == path) return false;
  }
  for (const auto& entry : allowed_) {
    if (entry == path) return true;
  }
  std::shared_lock lock(mutex_);
  return chosen_.count(path) > 0;
}

namespace {

// Opens the folder `real` (a resolved absolute path) from "/" one part at a time, refusing any part
// that is not a folder now, a symlink included. Returns the descriptor, or -1 with `error` set.
int open_resolved_folder(const fs::path& real, int& error) {
  int folder = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  error = folder < 0 ? errno : 0;
  for (const fs::path& part : real.relative_path()) {
    if (folder < 0) break;
    const int next = ::openat(folder, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    error = next < 0 ? errno : 0;
    ::close(folder);
    folder = next;
  }
  return folder;
}

}  // namespace

Result<AdmittedPath> FsScope::open_beneath_folder(const fs::path& real, std::string_view raw_path) {
  if (!names_a_file(real.filename())) {
    return make_error(ErrorCategory::kBadRequest, "Not a file: " + std::string(raw_path));
  }
  int error = 0;
  const int folder = open_resolved_folder(real.parent_path(), error);
  if (folder < 0) {
    if (error == ENOENT) {
      return make_error(ErrorCategory::kNotFound, "No such folder: " + real.parent_path().string());
    }
    if (error == ENOTDIR || error == ELOOP) {
      return make_error(ErrorCategory::kDenied, "Forbidden path: a folder on the way to " +
                                                    std::string(raw_path) +
                                                    " was replaced while it was checked");
    }
    return make_error(ErrorCategory::kFailed,
                      "Cannot open the folder of " + std::string(raw_path) + ": " + std::strerror(error));
  }
  return AdmittedPath(folder, real);
}

Result<AdmittedPath> FsScope::check_app_data_file(const fs::path& relative, bool create) const {
  const std::string shown = relative.string();
  if (relative.empty() || relative.is_absolute() || relative != relative.lexically_normal() ||
      *relative.begin() == ".." || !names_a_file(relative.filename())) {
    return make_error(ErrorCategory::kBadRequest, "Not a file in the data folder: " + shown);
  }
  // The data folder itself may lie behind links of the user's own making (a home on another disk);
  // only what lies below it is held to the folder.
  if (create) {
    if (Status made = create_private_folders(app_data_dir_); !made) return made.error();
  }
  std::error_code ec;
  const fs::path real = fs::canonical(app_data_dir_, ec);
  if (ec) return make_error(ErrorCategory::kNotFound, "No such folder: " + app_data_dir_.string());
  int error = 0;
  int folder = open_resolved_folder(real, error);
  for (const fs::path& part : relative.parent_path()) {
    if (folder < 0) break;
    int next = ::openat(folder, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT && create) {
      if (::mkdirat(folder, part.c_str(), kPrivateFolderMode) == 0 || errno == EEXIST) {
        next = ::openat(folder, part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      }
    }
    error = next < 0 ? errno : 0;
    ::close(folder);
    folder = next;
  }
  if (folder >= 0) return AdmittedPath(folder, real / relative);
  if (error == ENOENT) {
    return make_error(ErrorCategory::kNotFound,
                      "No such folder: " + (real / relative).parent_path().string());
  }
  if (error == ENOTDIR || error == ELOOP) {
    return make_error(ErrorCategory::kDenied, "The path " + shown + " leads out of the data folder");
  }
  return make_error(ErrorCategory::kFailed,
                    "Cannot open the folder of " + shown + ": " + std::strerror(error));
}

}  // namespace sedorin
