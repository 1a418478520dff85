#pragma once

#include <string>
#include <string_view>

#include "acl/admitted_path.hpp"

namespace sedorin {

// The name under which SQLite reaches `file` without any path lookup that a link could redirect:
// "/proc/self/fd/<folder descriptor>/<name>". The kernel walks from the open folder itself, so the file
// and the journal, write-ahead log and shared-memory index that SQLite names after it all stay in that
// folder, even when a folder on its path is renamed or replaced by a symlink. Valid while `file` (its
// descriptor) lives.
[[nodiscard]] std::string descriptor_path(const AdmittedPath& file);

// The SQLite VFS to open descriptor paths with: the system's default one, except that it takes such a
// name as it is. The default VFS resolves every symlink of a name into a new path text first, and
// /proc/self/fd/<n> is one, so it would hand the kernel the folder's path again. Registered on first
// use; other names are resolved as the default VFS does.
[[nodiscard]] const char* descriptor_vfs();

// Whether `name` is a descriptor path: "/proc/self/fd/<digits>/" and one more part that is a file name.
[[nodiscard]] bool is_descriptor_path(std::string_view name);

}  // namespace sedorin
