#include "acl/data_folder_lock.hpp"

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <utility>

#include <gtest/gtest.h>

#include "acl/fs_scope.hpp"
#include "support/file_modes.hpp"
#include "support/temp_dir.hpp"

namespace sedorin {

void PrintTo(DataFolderLock::State state, std::ostream* out) {
  constexpr const char* kNames[] = {"held", "held elsewhere", "unavailable"};
  *out << kNames[static_cast<int>(state)];
}

namespace {

namespace fs = std::filesystem;
using State = DataFolderLock::State;
using testing_support::TempDir;

struct DataFolderLockTest : ::testing::Test {
  TempDir tmp;
  fs::path data = tmp / "share" / "io.github.sedorin";
  FsScope scope{data};
};

// While it lives, file permissions hold for this thread (and the processes it forks) even when it runs
// as root, whose capabilities would otherwise open any file: a teacher's program has none of them.
class PermissionsHold {
 public:
  PermissionsHold() {
    ::syscall(SYS_capget, &header_, saved_);
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    reduced[0].effective &= ~((1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH));
    ::syscall(SYS_capset, &header_, reduced);
  }
  ~PermissionsHold() { ::syscall(SYS_capset, &header_, saved_); }
  PermissionsHold(const PermissionsHold&) = delete;
  PermissionsHold& operator=(const PermissionsHold&) = delete;

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2] = {};
};

// A second start: another process tries the lock and ends.
State take_in_another_process(const FsScope& scope) {
  int answer[2];
  if (::pipe(answer) != 0) return State::kUnavailable;
  const pid_t child = ::fork();
  if (child == 0) {
    const char state = static_cast<char>(DataFolderLock::take(scope).state());
    (void)::write(answer[1], &state, 1);
    ::_exit(0);
  }
  ::close(answer[1]);
  char state = static_cast<char>(State::kUnavailable);
  if (child < 0 || ::read(answer[0], &state, 1) != 1) state = static_cast<char>(State::kUnavailable);
  ::close(answer[0]);
  if (child > 0) ::waitpid(child, nullptr, 0);
  return static_cast<State>(state);
}

TEST_F(DataFolderLockTest, OneTakeHoldsTheFolderAtATimeUntilItGoes) {
  std::optional<DataFolderLock> first(DataFolderLock::take(scope));
  ASSERT_EQ(first->state(), State::kHeld) << first->problem();
  EXPECT_TRUE(fs::is_regular_file(data / kDataFolderLockFile)) << "the missing folder and file are made";

  EXPECT_EQ(DataFolderLock::take(scope).state(), State::kHeldElsewhere);
  DataFolderLock moved = std::move(*first);
  first.reset();
  EXPECT_EQ(DataFolderLock::take(scope).state(), State::kHeldElsewhere) << "a moved lock is still held";

  { DataFolderLock gone = std::move(moved); }
  EXPECT_EQ(DataFolderLock::take(scope).state(), State::kHeld) << "released when its holder goes";
}

// The kernel releases the lock of a process however it ends: no stale lock keeps the teacher out.
TEST_F(DataFolderLockTest, AProcessKilledWhileHoldingItLeavesNoStaleLock) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DataFolderLock held = DataFolderLock::take(scope);
    const char state = held.state() == State::kHeld ? 'y' : 'n';
    (void)::write(ready[1], &state, 1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char state = 0;
  ASSERT_EQ(::read(ready[0], &state, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(state, 'y');
  EXPECT_EQ(DataFolderLock::take(scope).state(), State::kHeldElsewhere);

  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(DataFolderLock::take(scope).state(), State::kHeld);
}

// A program it starts (a file manager opened on an export's folder) can outlive it; it must not
// keep the folder locked after the program has ended.
TEST_F(DataFolderLockTest, AProgramStartedWhileItIsHeldDoesNotInheritIt) {
  std::optional<DataFolderLock> held(DataFolderLock::take(scope));
  ASSERT_EQ(held->state(), State::kHeld) << held->problem();
  // The pipe's end closes on exec: end of file once sleep has replaced the forked copy.
  int execed[2];
  ASSERT_EQ(::pipe2(execed, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(execed[1]);
  char ignored = 0;
  ASSERT_EQ(::read(execed[0], &ignored, 1), 0);
  ::close(execed[0]);
  held.reset();
  EXPECT_EQ(DataFolderLock::take(scope).state(), State::kHeld);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

// Regression: when the lock file could not be opened (a folder, a symlink or a file of another owner at
// its name), the data folder was left unlocked and a second start ran beside the first.
TEST_F(DataFolderLockTest, WhateverStandsAtTheLockFilesNameASecondStartIsKeptOut) {
  const PermissionsHold permissions;
  const fs::path lock_file = data / kDataFolderLockFile;
  const struct {
    const char* what;
    std::function<void()> make;
  } states[] = {
      {"a regular file", [&] { testing_support::write_text(lock_file, ""); }},
      {"a folder", [&] { fs::create_directory(lock_file); }},
      {"a symlink", [&] { fs::create_symlink(tmp / "elsewhere", lock_file); }},
      {"a file the user may not open",
       [&] {
         testing_support::write_text(lock_file, "");
         fs::permissions(lock_file, fs::perms::none);
         ASSERT_LT(::open(lock_file.c_str(), O_RDWR | O_CLOEXEC), 0) << "the file can be opened all the same";
       }},
  };
  for (const auto& state : states) {
    SCOPED_TRACE(state.what);
    fs::remove_all(data);
    fs::create_directories(data);
    state.make();
    std::optional<DataFolderLock> first(DataFolderLock::take(scope));
    EXPECT_EQ(first->state(), State::kHeld) << first->problem();
    EXPECT_EQ(take_in_another_process(scope), State::kHeldElsewhere);
    first.reset();
    EXPECT_EQ(take_in_another_process(scope), State::kHeld) << "released when its holder goes";
    EXPECT_FALSE(fs::exists(tmp / "elsewhere")) << "a symlink at the lock file's name is not followed";
  }
}

// What an earlier build takes: a lock on the lock file alone. Returns its descriptor, or -1 when the
// file is locked already.
int take_as_an_earlier_build(const fs::path& lock_file) {
  const int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  if (fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &whole) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// A start beside an earlier build still running must not open the data it holds, nor the other way.
TEST_F(DataFolderLockTest, AnEarlierBuildRunningBesideItKeepsItOutAndIsKeptOut) {
  fs::create_directories(data);
  const fs::path lock_file = data / kDataFolderLockFile;
  const int earlier = take_as_an_earlier_build(lock_file);
  ASSERT_GE(earlier, 0);
  EXPECT_EQ(DataFolderLock::take(scope).state(), State::kHeldElsewhere);
  ::close(earlier);

  const DataFolderLock held = DataFolderLock::take(scope);
  ASSERT_EQ(held.state(), State::kHeld) << "the folder's lock went with the refused take";
  EXPECT_EQ(take_as_an_earlier_build(lock_file), -1);
}

// The teacher's data folder may lie behind a link of their own (a home on another disk): the lock is
// on the folder it leads to, however a start names it.
TEST_F(DataFolderLockTest, AFolderBehindALinkIsLockedWhereItIs) {
  fs::create_directories(data);
  fs::create_directory_symlink(data, tmp / "linked");
  const DataFolderLock held = DataFolderLock::take(FsScope(tmp / "linked"));
  ASSERT_EQ(held.state(), State::kHeld) << held.problem();
  EXPECT_EQ(take_in_another_process(scope), State::kHeldElsewhere);
}

// Regression: the data folder was made 0755, so another account of the computer could open it and hold
// its lock: the teacher's start then said "Sedorin 已在运行" though nothing of theirs ran.
TEST_F(DataFolderLockTest, AnotherAccountCannotHoldTheFolderItMade) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as another account needs root";
  const testing_support::ScopedUmask usual(022);
  // The folders above stand already and can be passed through, as a home and ~/.local/share may.
  fs::permissions(tmp.path(), fs::perms(0755));
  fs::create_directory(data.parent_path());
  fs::permissions(data.parent_path(), fs::perms(0755));
  { ASSERT_EQ(DataFolderLock::take(scope).state(), State::kHeld); }
  EXPECT_EQ(testing_support::permissions_of(data), "700");
  EXPECT_EQ(testing_support::permissions_of(data / kDataFolderLockFile), "600");

  // The other account takes what it can and holds it until told to end.
  int answer[2];
  int finish[2];
  ASSERT_EQ(::pipe(answer), 0);
  ASSERT_EQ(::pipe(finish), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(answer[0]);
    ::close(finish[1]);
    char state = 'x';
    if (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0) {
      const DataFolderLock other = DataFolderLock::take(scope);
      state = static_cast<char>('0' + static_cast<int>(other.state()));
      (void)::write(answer[1], &state, 1);
      (void)::read(finish[0], &state, 1);
    } else {
      (void)::write(answer[1], &state, 1);
    }
    ::_exit(0);
  }
  ::close(answer[1]);
  ::close(finish[0]);
  char state = 0;
  ASSERT_EQ(::read(answer[0], &state, 1), 1);
  const DataFolderLock mine = DataFolderLock::take(scope);
  ::close(finish[1]);
  ::close(answer[0]);
  ::waitpid(child, nullptr, 0);
  ASSERT_NE(state, 'x') << "cannot become another account";
  EXPECT_EQ(static_cast<State>(state - '0'), State::kUnavailable);
  EXPECT_EQ(mine.state(), State::kHeld) << mine.problem();
}

TEST_F(DataFolderLockTest, WhatItCannotUseLeavesItUnavailableWithTheReason) {
  // The data folder's place taken by a file.
  fs::create_directories(data.parent_path());
  testing_support::write_text(data, "not a folder");
  const DataFolderLock no_folder = DataFolderLock::take(scope);
  EXPECT_EQ(no_folder.state(), State::kUnavailable);
  EXPECT_NE(no_folder.problem().find(data.string()), std::string::npos) << no_folder.problem();

  // A folder the user may pass through but neither read nor write: its files can be reached, yet
  // neither the folder nor a lock file in it can be locked.
  fs::remove(data);
  fs::create_directories(data);
  fs::permissions(data, fs::perms::owner_exec);
  {
    const PermissionsHold permissions;
    const DataFolderLock closed = DataFolderLock::take(scope);
    EXPECT_EQ(closed.state(), State::kUnavailable);
    EXPECT_NE(closed.problem().find(data.string()), std::string::npos) << closed.problem();
  }
  fs::permissions(data, fs::perms::owner_all);
}

}  // namespace
}  // namespace sedorin
