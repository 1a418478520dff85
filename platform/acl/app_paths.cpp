/*
 * Works out data folder paths: XDG_DATA_HOME when set and not empty, else the home folder's
 * .local/share.
 */
#include "acl/app_paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace sedorin {

namespace {

std::filesystem::path home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r stores the entry's strings in buffer; an error, no entry or no home folder falls
  // back to "/".
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir) {
    return found->pw_dir;
  }
  return "/";
}

}  // namespace

std::filesystem::path user_data_dir() {
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) return data;
  return home_dir() / ".local" / "share";
}

std::filesystem::path app_data_dir(std::string_view identifier) {
  return user_data_dir() / identifier;
}

}  // namespace sedorin
