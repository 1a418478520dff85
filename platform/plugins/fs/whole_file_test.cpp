#include "whole_file.hpp"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "temp_dir.hpp"

namespace sedorin {
namespace {

namespace fs = std::filesystem;

std::size_t entries_in(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Limits the size of files this process may write, so that a write fails part-way as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    old_handler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limited = old_;
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_{};
  sighandler_t old_handler_;
};

TEST(ReplaceFile, AWriteThatStopsPartWayLeavesTheOldContentAndNoTemporaryFile) {
  TempDir tmp;
  const fs::path target = tmp / "seating.db";
  write_text(target, "the teacher's data");
  const std::string big(1 << 20, 'x');
  Status status = ok_status();
  {
    FileSizeLimit limit(64 * 1024);
    status = replace_file(target, big);
  }
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().category, ErrorCategory::kFailed);
  EXPECT_EQ(read_text(target), "the teacher's data");
  EXPECT_EQ(entries_in(tmp.path()), 1u);
}

TEST(ReplaceFile, CreatesReplacesAndKeepsPermissions) {
  TempDir tmp;
  const fs::path target = tmp / "座位表.xlsx";
  ASSERT_TRUE(replace_file(target, "first").ok());
  EXPECT_EQ(read_text(target), "first");

  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(replace_file(target, "").ok());
  EXPECT_EQ(read_text(target), "");
  EXPECT_EQ(fs::status(target).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(entries_in(tmp.path()), 1u);
}

TEST(ReplaceFile, RefusesFoldersAndMissingFolders) {
  TempDir tmp;
  fs::create_directory(tmp / "folder.db");
  EXPECT_FALSE(replace_file(tmp / "folder.db", "x").ok());
  EXPECT_TRUE(fs::is_directory(tmp / "folder.db"));
  EXPECT_FALSE(replace_file(tmp / "missing" / "x.db", "x").ok());
  EXPECT_EQ(entries_in(tmp.path()), 1u);
}

TEST(ReadWholeFile, ReadsRegularFilesOnly) {
  TempDir tmp;
  write_text(tmp / "a.db", std::string("a\0b", 3));
  EXPECT_EQ(read_whole_file(tmp / "a.db").value(), std::string("a\0b", 3));
  fs::create_symlink(tmp / "a.db", tmp / "link.db");
  EXPECT_EQ(read_whole_file(tmp / "link.db").error().category, ErrorCategory::kDenied);
  EXPECT_EQ(read_whole_file(tmp / "none.db").error().category, ErrorCategory::kNotFound);
  EXPECT_FALSE(read_whole_file(tmp.path()).ok());
}

}  // namespace
}  // namespace sedorin
