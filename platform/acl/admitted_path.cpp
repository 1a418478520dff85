/*
 * Owns a folder descriptor alongside the file's name and path, and closes the descriptor once,
 * however ownership moves.
 */
#include "acl/admitted_path.hpp"

#include <unistd.h>

#include <utility>

namespace sedorin {

AdmittedPath::AdmittedPath(int folder, std::filesystem::path path)
    : folder_(folder), name_(path.filename().string()), path_(std::move(path)) {}

// The source keeps -1, so its destructor closes nothing.
AdmittedPath::AdmittedPath(AdmittedPath&& other) noexcept
    : folder_(std::exchange(other.folder_, -1)),
      name_(std::move(other.name_)),
      path_(std::move(other.path_)) {}

AdmittedPath& AdmittedPath::operator=(AdmittedPath&& other) noexcept {
  if (this != &other) {
    // The descriptor held until now is closed before the other's is taken.
    if (folder_ >= 0) ::close(folder_);
    folder_ = std::exchange(other.folder_, -1);
    name_ = std::move(other.name_);
    path_ = std::move(other.path_);
  }
  return *this;
}

AdmittedPath::~AdmittedPath() {
  if (folder_ >= 0) ::close(folder_);
}

}  // namespace sedorin
