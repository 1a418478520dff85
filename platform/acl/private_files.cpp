#include "acl/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/unique_fd.hpp"

namespace sedorin {

namespace fs = std::filesystem;

namespace {

// Takes the group's and others' bits off what `fd` (opened with O_PATH, so never a symlink's target)
// stands for, when it is of `kind` and this account's. fchmod() refuses O_PATH descriptors; the
// descriptor's name under /proc reaches the very inode without looking up any path of the user's.
void withdraw_others(int fd, mode_t kind) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || (info.st_mode & S_IFMT) != kind || info.st_uid != ::geteuid()) return;
  if ((info.st_mode & 077) == 0) return;
  const std::string name = "/proc/self/fd/" + std::to_string(fd);
  (void)::chmod(name.c_str(), info.st_mode & 07700);
}

}  // namespace

Status create_private_folders(const fs::path& folder) {
  const fs::path wanted = folder.lexically_normal();
  const auto failed = [&](int error) {
    return make_error(ErrorCategory::kFailed,
                      "Cannot create the folder " + folder.string() + ": " + std::strerror(error));
  };
  UniqueFd at(::open(wanted.is_absolute() ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (at.get() < 0) return failed(errno);
  for (const fs::path& part : wanted.relative_path()) {
    if (part.empty() || part == ".") continue;
    int next = ::openat(at.get(), part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (next < 0 && errno == ENOENT) {
      // Made by another process in between is as good as made here.
      if (::mkdirat(at.get(), part.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) return failed(errno);
      next = ::openat(at.get(), part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (next < 0) return failed(errno);
    at.reset(next);
  }
  return ok_status();
}

void make_private(const fs::path& data_dir, const std::vector<std::string>& names) {
  UniqueFd standing(::open(data_dir.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (standing.get() < 0) return;
  struct stat info {};
  if (::fstat(standing.get(), &info) != 0) return;
  UniqueFd behind_link(-1);
  if (S_ISDIR(info.st_mode)) {
    withdraw_others(standing.get(), S_IFDIR);
  } else if (S_ISLNK(info.st_mode)) {
    behind_link.reset(::open(data_dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (behind_link.get() < 0) return;
  } else {
    return;
  }
  const int folder = S_ISDIR(info.st_mode) ? standing.get() : behind_link.get();
  for (const std::string& name : names) {
    UniqueFd file(::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() >= 0) withdraw_others(file.get(), S_IFREG);
  }
}

}  // namespace sedorin
