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
// held until the process ends. It is two locks on open file descriptions, so two takes conflict even
// within one process, and the kernel releases them however the process ends (a crash or kill -9
// leaves no stale lock behind); their descriptors are not inherited by programs started later.
// - A flock() on the data folder itself, which is there whatever stands at the lock file's name (a
//   directory's descriptor opens for reading only, where fcntl() would place no exclusive lock).
// - An fcntl() lock on kDataFolderLockFile, which is what earlier builds lock: a build running
//   beside one of them keeps it away, and is kept away by it. Skipped when the file cannot be opened.
class DataFolderLock {
 public:
  enum class State {
    kHeld,           // this process holds the folder's lock or the file's, or both
    kHeldElsewhere,  // another process (or another take in this one) holds either of them
    kUnavailable,    // neither could be taken: the folder cannot be made, opened or locked, and
                     // neither can the file
  };

  // Tries once, without waiting. Creates the data folder and the lock file when they are missing; the
  // folder is the one its path resolves to, and the file is opened beneath the folder's descriptor and
  // never through a symlink.
  [[nodiscard]] static DataFolderLock take(const FsScope& scope);

  DataFolderLock(DataFolderLock&& other) noexcept;
  DataFolderLock& operator=(DataFolderLock&& other) noexcept;
  DataFolderLock(const DataFolderLock&) = delete;
  DataFolderLock& operator=(const DataFolderLock&) = delete;
  // Releases the lock when held.
  ~DataFolderLock();

  [[nodiscard]] State state() const { return state_; }
  // Why the lock is kUnavailable, naming the folder and the file; empty otherwise.
  [[nodiscard]] const std::string& problem() const { return problem_; }

 private:
  DataFolderLock(State state, int folder_fd, int file_fd, std::string problem);

  State state_;
  int folder_fd_;  // the data folder's, holding its flock(); -1 when not held
  int file_fd_;    // kDataFolderLockFile's, holding its fcntl() lock; -1 when not held
  std::string problem_;
};

}  // namespace sedorin
