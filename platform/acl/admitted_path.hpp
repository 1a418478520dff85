#pragma once

#include <filesystem>
#include <string>

namespace sedorin {

class FsScope;

// A file that the file-system scope admitted: an open descriptor of its folder, reached from "/" one
// folder at a time without following any symlink along the very path that was checked, and the file's
// name in that folder. Reading, writing and renaming go through the descriptor, so the file touched
// is the file admitted even when a folder on the way is swapped for a symlink afterwards. Only the
// scope makes one. Move-only; closes the descriptor when it goes.
class AdmittedPath {
 public:
  AdmittedPath(AdmittedPath&& other) noexcept;
  AdmittedPath& operator=(AdmittedPath&& other) noexcept;
  AdmittedPath(const AdmittedPath&) = delete;
  AdmittedPath& operator=(const AdmittedPath&) = delete;
  ~AdmittedPath();

  // The folder's descriptor (opened with O_PATH): a base for openat(), renameat() and the like.
  [[nodiscard]] int folder() const { return folder_; }
  // The file's name in the folder: one path component, never "." or "..".
  [[nodiscard]] const std::string& name() const { return name_; }
  // Where the file was admitted, for messages and for code that can only name a file by its path.
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  friend class FsScope;
  AdmittedPath(int folder, std::filesystem::path path);

  int folder_;
  std::string name_;
  std::filesystem::path path_;
};

}  // namespace sedorin
