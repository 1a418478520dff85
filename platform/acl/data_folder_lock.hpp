#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace sedorin {

class FsScope;

// The lock file in the data folder. No write of the program replaces or removes it: neither a restore
// nor the start-up's removal of stale temporaries names it, and no grant lets the page reach it.
inline constexpr std::string_view kDataFolderLockFile = "sedorin.lock";

// Keeps one process at a time on the files of a data folder: taken before any of them is opened and
// held until the process ends. It is an open file description lock on kDataFolderLockFile, so two
// takes conflict even within one process, and the kernel releases it however the process ends (a crash
// or kill -9 leaves no stale lock behind). The descriptor is not inherited by programs started later.
class DataFolderLock {
 public:
  enum class State {
    kHeld,           // this process holds the lock
    kHeldElsewhere,  // another process (or another take in this one) holds it
    kUnavailable,    // it could not be tried: the folder or the file cannot be made or opened
  };

  // Tries once, without waiting. Creates the data folder and the lock file when they are missing; the
  // file is opened beneath the folder's descriptor and never through a symlink.
  [[nodiscard]] static DataFolderLock take(const FsScope& scope);

  DataFolderLock(DataFolderLock&& other) noexcept;
  DataFolderLock& operator=(DataFolderLock&& other) noexcept;
  DataFolderLock(const DataFolderLock&) = delete;
  DataFolderLock& operator=(const DataFolderLock&) = delete;
  // Releases the lock when held.
  ~DataFolderLock();

  [[nodiscard]] State state() const { return state_; }
  // Why the lock is kUnavailable, for the user; empty otherwise.
  [[nodiscard]] const std::string& problem() const { return problem_; }

 private:
  DataFolderLock(State state, int fd, std::string problem);

  State state_;
  int fd_;
  std::string problem_;
};

}  // namespace sedorin
