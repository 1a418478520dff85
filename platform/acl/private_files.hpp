#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace sedorin {

// The teacher's data is the account's alone: on a shared computer another account must neither read
// the students' names and notes nor open the data folder (and so hold its lock). The folders the
// program makes on the way to it (under $XDG_DATA_HOME, as the XDG base directory rules ask) and the
// files in it are made with these modes, which the umask can only narrow.
inline constexpr mode_t kPrivateFolderMode = 0700;
inline constexpr mode_t kPrivateFileMode = 0600;

// Makes `folder` and every folder missing on the way to it with kPrivateFolderMode. Folders that stand
// already keep their permissions, and links on the way are followed: they are the user's own
// arrangement (a home on another disk).
[[nodiscard]] Status create_private_folders(const std::filesystem::path& folder);

// Takes the group's and others' permissions off the data folder and off the regular files `names` in
// it, which earlier builds made readable to every account. Everything is reached through descriptors
// from one opening of `data_dir`, and only what this account owns is changed. A symlink at a file's
// name is never followed; a data folder that is itself a symlink leads to a folder the user arranged,
// which keeps its permissions while the files in it are tightened. A missing folder or file is left
// missing; what cannot be changed is left as it is.
void make_private(const std::filesystem::path& data_dir, const std::vector<std::string>& names);

}  // namespace sedorin
