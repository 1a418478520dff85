#include "acl/data_folder_lock.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "acl/fs_scope.hpp"

namespace sedorin {

DataFolderLock::DataFolderLock(State state, int fd, std::string problem)
    : state_(state), fd_(fd), problem_(std::move(problem)) {}

DataFolderLock::DataFolderLock(DataFolderLock&& other) noexcept
    : state_(other.state_), fd_(std::exchange(other.fd_, -1)), problem_(std::move(other.problem_)) {}

DataFolderLock& DataFolderLock::operator=(DataFolderLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    state_ = other.state_;
    fd_ = std::exchange(other.fd_, -1);
    problem_ = std::move(other.problem_);
  }
  return *this;
}

DataFolderLock::~DataFolderLock() {
  // Closing the only descriptor of the open file description releases its lock.
  if (fd_ >= 0) ::close(fd_);
}

DataFolderLock DataFolderLock::take(const FsScope& scope) {
  auto admitted = scope.check_app_data_file(std::string(kDataFolderLockFile), true);
  if (!admitted.ok()) return DataFolderLock(State::kUnavailable, -1, admitted.error().message);
  const AdmittedPath& file = admitted.value();
  const int fd =
      ::openat(file.folder(), file.name().c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    return DataFolderLock(State::kUnavailable, -1,
                          "Cannot open " + file.path().string() + ": " + std::strerror(errno));
  }
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  whole.l_start = 0;
  whole.l_len = 0;  // to the end of the file, however long it grows
  if (::fcntl(fd, F_OFD_SETLK, &whole) == 0) return DataFolderLock(State::kHeld, fd, {});
  const int error = errno;
  ::close(fd);
  if (error == EAGAIN || error == EACCES) return DataFolderLock(State::kHeldElsewhere, -1, {});
  return DataFolderLock(State::kUnavailable, -1,
                        "Cannot lock " + file.path().string() + ": " + std::strerror(error));
}

}  // namespace sedorin
