#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace sedorin::testing_support {

// The permission bits of what stands at `path` (a symlink's own, never its target's) in octal, as
// `stat -c %a` shows them; "none" when nothing stands there.
[[nodiscard]] inline std::string permissions_of(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return "none";
  char octal[8];
  std::snprintf(octal, sizeof octal, "%o", static_cast<unsigned>(info.st_mode & 07777));
  return octal;
}

// Sets the process's umask for the test's lifetime: files are made as they would be for an account
// with this mask, whatever the mask the tests were started with.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

}  // namespace sedorin::testing_support
