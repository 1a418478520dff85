#include "acl/data_folder_lock.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <utility>

#include <gtest/gtest.h>

#include "acl/fs_scope.hpp"
#include "support/temp_dir.hpp"

namespace sedorin {
namespace {

namespace fs = std::filesystem;
using State = DataFolderLock::State;
using testing_support::TempDir;

struct DataFolderLockTest : ::testing::Test {
  TempDir tmp;
  fs::path data = tmp / "share" / "io.github.sedorin";
  FsScope scope{data};
};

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

TEST_F(DataFolderLockTest, WhatItCannotUseLeavesItUnavailableWithTheReason) {
  // The data folder's place taken by a file.
  fs::create_directories(data.parent_path());
  testing_support::write_text(data, "not a folder");
  const DataFolderLock no_folder = DataFolderLock::take(scope);
  EXPECT_EQ(no_folder.state(), State::kUnavailable);
  EXPECT_NE(no_folder.problem().find(data.string()), std::string::npos) << no_folder.problem();

  // A symlink at the lock file's name is not followed.
  fs::remove(data);
  fs::create_directories(data);
  fs::create_symlink(tmp / "elsewhere", data / kDataFolderLockFile);
  const DataFolderLock linked = DataFolderLock::take(scope);
  EXPECT_EQ(linked.state(), State::kUnavailable);
  EXPECT_NE(linked.problem().find(std::string(kDataFolderLockFile)), std::string::npos) << linked.problem();
  EXPECT_FALSE(fs::exists(tmp / "elsewhere"));
}

}  // namespace
}  // namespace sedorin
