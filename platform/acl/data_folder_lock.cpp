#include "acl/data_folder_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "acl/fs_scope.hpp"

namespace sedorin {
namespace {

enum class Taken { kHeld, kHeldElsewhere, kUnavailable };

void close_if_open(int fd) {
  if (fd >= 0) ::close(fd);
}

// The data folder, locked with flock(): a directory opens for reading, which is all flock() needs.
Taken lock_folder(const AdmittedPath& file, int& fd, std::string& problem) {
  const std::string folder = file.path().parent_path().string();
  fd = ::openat(file.folder(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    problem = "Cannot open the folder " + folder + ": " + std::strerror(errno);
    return Taken::kUnavailable;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return Taken::kHeld;
  const int error = errno;
  ::close(std::exchange(fd, -1));
  if (error == EWOULDBLOCK) return Taken::kHeldElsewhere;
  problem = "Cannot lock the folder " + folder + ": " + std::strerror(error);
  return Taken::kUnavailable;
}

// The lock file, locked as earlier builds lock it: an open file description lock on the whole file.
Taken lock_file(const AdmittedPath& file, int& fd, std::string& problem) {
  fd = ::openat(file.folder(), file.name().c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    problem = "Cannot open " + file.path().string() + ": " + std::strerror(errno);
    return Taken::kUnavailable;
  }
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  whole.l_start = 0;
  whole.l_len = 0;  // to the end of the file, however long it grows
  if (::fcntl(fd, F_OFD_SETLK, &whole) == 0) return Taken::kHeld;
  const int error = errno;
  ::close(std::exchange(fd, -1));
  if (error == EAGAIN || error == EACCES) return Taken::kHeldElsewhere;
  problem = "Cannot lock " + file.path().string() + ": " + std::strerror(error);
  return Taken::kUnavailable;
}

}  // namespace

DataFolderLock::DataFolderLock(State state, int folder_fd, int file_fd, std::string problem)
    : state_(state), folder_fd_(folder_fd), file_fd_(file_fd), problem_(std::move(problem)) {}

DataFolderLock::DataFolderLock(DataFolderLock&& other) noexcept
    : state_(other.state_),
      folder_fd_(std::exchange(other.folder_fd_, -1)),
      file_fd_(std::exchange(other.file_fd_, -1)),
      problem_(std::move(other.problem_)) {}

DataFolderLock& DataFolderLock::operator=(DataFolderLock&& other) noexcept {
  if (this != &other) {
    close_if_open(folder_fd_);
    close_if_open(file_fd_);
    state_ = other.state_;
    folder_fd_ = std::exchange(other.folder_fd_, -1);
    file_fd_ = std::exchange(other.file_fd_, -1);
    problem_ = std::move(other.problem_);
  }
  return *this;
}

DataFolderLock::~DataFolderLock() {
  // Closing the only descriptor of an open file description releases its lock.
  close_if_open(folder_fd_);
  close_if_open(file_fd_);
}

DataFolderLock DataFolderLock::take(const FsScope& scope) {
  auto admitted = scope.check_app_data_file(std::string(kDataFolderLockFile), true);
  if (!admitted.ok()) return DataFolderLock(State::kUnavailable, -1, -1, admitted.error().message);
  const AdmittedPath& file = admitted.value();
  // Always in this order, so that of two takes at the same moment the folder's lock decides.
  int folder_fd = -1;
  std::string folder_problem;
  const Taken folder = lock_folder(file, folder_fd, folder_problem);
  if (folder == Taken::kHeldElsewhere) return DataFolderLock(State::kHeldElsewhere, -1, -1, {});
  int file_fd = -1;
  std::string file_problem;
  const Taken lock = lock_file(file, file_fd, file_problem);
  if (lock == Taken::kHeldElsewhere) {
    close_if_open(folder_fd);
    return DataFolderLock(State::kHeldElsewhere, -1, -1, {});
  }
  if (folder == Taken::kUnavailable && lock == Taken::kUnavailable) {
    return DataFolderLock(State::kUnavailable, -1, -1, folder_problem + "; " + file_problem);
  }
  return DataFolderLock(State::kHeld, folder_fd, file_fd, {});
}

}  // namespace sedorin
