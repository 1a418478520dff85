#include "sql/descriptor_vfs.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace sedorin {

namespace {

constexpr std::string_view kPrefix = "/proc/self/fd/";
constexpr const char* kVfsName = "sedorin-descriptor";

sqlite3_vfs* g_system_vfs = nullptr;
// SQLite keeps the pointer it is given at registration, so the copy lives in static storage.
sqlite3_vfs g_vfs{};

int full_pathname(sqlite3_vfs*, const char* name, int out_size, char* out) {
  if (!is_descriptor_path(name)) return g_system_vfs->xFullPathname(g_system_vfs, name, out_size, out);
  const size_t length = std::strlen(name);
  // out_size counts the terminating NUL: a 20-byte name needs at least 21, and a shorter buffer
  // yields SQLITE_CANTOPEN rather than a cut name.
  if (out_size < 0 || length >= static_cast<size_t>(out_size)) return SQLITE_CANTOPEN;
  std::memcpy(out, name, length + 1);
  return SQLITE_OK;
}

}  // namespace

bool is_descriptor_path(std::string_view name) {
  if (name.substr(0, kPrefix.size()) != kPrefix) return false;
  name.remove_prefix(kPrefix.size());
  const size_t slash = name.find('/');
  // "/proc/self/fd//x.db" fails here (slash at 0), as does "/proc/self/fd/12" with no file part;
  // "/proc/self/fd/12/a/b" fails on its second slash below.
  if (slash == 0 || slash == std::string_view::npos) return false;
  if (!std::all_of(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(slash),
                   [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  const std::string_view file = name.substr(slash + 1);
  return !file.empty() && file != "." && file != ".." && file.find('/') == std::string_view::npos;
}

std::string descriptor_path(const AdmittedPath& file) {
  return std::string(kPrefix) + std::to_string(file.folder()) + "/" + file.name();
}

const char* descriptor_vfs() {
  static std::once_flag registered;
  std::call_once(registered, [] {
    g_system_vfs = sqlite3_vfs_find(nullptr);
    g_vfs = *g_system_vfs;
    g_vfs.zName = kVfsName;
    g_vfs.pNext = nullptr;
    g_vfs.xFullPathname = &full_pathname;
    // Not made the default, so opens that do not name this VFS keep the system one.
    sqlite3_vfs_register(&g_vfs, /*makeDflt=*/0);
  });
  return kVfsName;
}

}  // namespace sedorin
