/*
 * Computes device and inode identities for files and counts the open connections per identity
 * under the caller's Lock. The identity stays the same under every name the file has.
 */
#include "acl/open_databases.hpp"

#include <fcntl.h>
#include <sys/stat.h>

namespace sedorin {

std::optional<FileId> file_id(const std::filesystem::path& path) {
  struct stat info {};
  // stat follows symlinks, so a link and its target yield the same FileId.
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileId{info.st_dev, info.st_ino};
}

std::optional<FileId> file_id_at(int folder, const std::string& name) {
  struct stat info {};
  // AT_SYMLINK_NOFOLLOW gives the identity of a link itself rather than of its target.
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return FileId{info.st_dev, info.st_ino};
}

void OpenDatabases::add(const Lock&, FileId file) {
  ++connections_[file];
}

void OpenDatabases::remove(FileId file) {
  Lock held(*this);
  remove(held, file);
}

void OpenDatabases::remove(const Lock&, FileId file) {
  auto it = connections_.find(file);
  // The entry is erased once its count reaches zero, so holds is true only while a connection is
  // recorded; removing an unrecorded file changes nothing.
  if (it != connections_.end() && --it->second == 0) connections_.erase(it);
}

bool OpenDatabases::holds(const Lock&, FileId file) const {
  return connections_.count(file) > 0;
}

}  // namespace sedorin
