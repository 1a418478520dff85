#pragma once

#include <sys/types.h>

#include <compare>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace sedorin {

// A file's identity, the same under every name it has.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  auto operator<=>(const FileId&) const = default;
};

// The identity of the file at `path` (symlinks followed), or nullopt when there is none.
[[nodiscard]] std::optional<FileId> file_id(const std::filesystem::path& path);
// The identity of the file `name` in the folder `folder` (a descriptor), the name itself not followed.
[[nodiscard]] std::optional<FileId> file_id_at(int folder, const std::string& name);

// The database files the SQL plugin holds open. The file-system plugin replaces none of them: a
// connection keeps the file it opened, so its later writes would go to the replaced file and be lost
// although they answered success. Thread-safe.
class OpenDatabases {
 public:
  // Held while a database's file is looked at and recorded before it is opened (and checked again
  // after), and while a file is checked and replaced, so that neither happens in the middle of the
  // other.
  class Lock {
   public:
    explicit Lock(OpenDatabases& registry) : lock_(registry.mutex_) {}

   private:
    std::unique_lock<std::mutex> lock_;
  };

  // Records one more connection holding `file`.
  void add(const Lock& held, FileId file);
  // Records that one connection holding `file` has closed. Takes the lock itself.
  void remove(FileId file);
  // The same, under a lock the caller holds.
  void remove(const Lock& held, FileId file);
  [[nodiscard]] bool holds(const Lock& held, FileId file) const;

 private:
  std::mutex mutex_;
  std::map<FileId, int> connections_;
};

}  // namespace sedorin
