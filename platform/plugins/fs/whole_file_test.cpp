/*
 * Exercises read_whole_file and replace_file on real files in a temporary folder, each file first
 * passed through an FsScope by admitted(). Replacement tests check the target's content and
 * permissions afterwards. They also check that the folder holds one entry, the target itself, so
 * no temporary file is left behind. Read tests cover a symlink put at an admitted name, missing
 * names, folders and the size limit.
 */
#include "fs/whole_file.hpp"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "acl/fs_scope.hpp"
#include "support/temp_dir.hpp"

namespace sedorin {
namespace {

namespace fs = std::filesystem;
using testing_support::read_text;
using testing_support::TempDir;
using testing_support::write_text;

// The file as the scope admits it once a dialog has chosen it.
AdmittedPath admitted(const fs::path& file) {
  FsScope scope(file.parent_path());
  scope.allow(file);
  Result<AdmittedPath> checked = scope.check(file.string());
  if (!checked) throw std::runtime_error(checked.error().message);
  return std::move(checked).value();
}

std::size_t entries_in(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Limits the size of files this process may write, so that a write fails part-way as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    // SIGXFSZ is ignored so that writing past the limit fails with EFBIG instead of ending the
    // test process.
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
    // The 1 MiB write passes the 64 KiB limit part-way; the block ends the limit before the checks
    // read and list files.
    FileSizeLimit limit(64 * 1024);
    status = replace_file(admitted(target), big);
  }
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().category, ErrorCategory::kFailed);
  EXPECT_EQ(read_text(target), "the teacher's data");
  // One entry, the target alone, shows the temporary file was removed.
  EXPECT_EQ(entries_in(tmp.path()), 1u);
}

TEST(ReplaceFile, CreatesReplacesAndKeepsPermissions) {
  TempDir tmp;
  const fs::path target = tmp / "座位表.xlsx";
  ASSERT_TRUE(replace_file(admitted(target), "first").ok());
  EXPECT_EQ(read_text(target), "first");

  // Sets 0640, which the empty replacement must keep rather than take the umask's mode.
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_TRUE(replace_file(admitted(target), "").ok());
  EXPECT_EQ(read_text(target), "");
  EXPECT_EQ(fs::status(target).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(entries_in(tmp.path()), 1u);
}

TEST(ReplaceFile, RefusesFolders) {
  TempDir tmp;
  fs::create_directory(tmp / "folder.db");
  EXPECT_FALSE(replace_file(admitted(tmp / "folder.db"), "x").ok());
  EXPECT_TRUE(fs::is_directory(tmp / "folder.db"));
  EXPECT_EQ(entries_in(tmp.path()), 1u);
}

TEST(ReadWholeFile, ReadsRegularFilesOnly) {
  TempDir tmp;
  write_text(tmp / "a.db", std::string("a\0b", 3));
  const AdmittedPath file = admitted(tmp / "a.db");
  EXPECT_EQ(read_whole_file(file).value(), std::string("a\0b", 3));
  // A symlink put at the admitted name afterwards is not followed.
  const AdmittedPath swapped = admitted(tmp / "b.db");
  fs::create_symlink(tmp / "a.db", tmp / "b.db");
  EXPECT_EQ(read_whole_file(swapped).error().category, ErrorCategory::kDenied);
  const AdmittedPath gone = admitted(tmp / "none.db");
  EXPECT_EQ(read_whole_file(gone).error().category, ErrorCategory::kNotFound);
  fs::create_directory(tmp / "folder.db");
  EXPECT_FALSE(read_whole_file(admitted(tmp / "folder.db")).ok());
}

TEST(ReadWholeFile, RefusesAFileLargerThanTheLimitWithoutReadingIt) {
  TempDir tmp;
  write_text(tmp / "a.xlsx", std::string(100, 'x'));
  // A file exactly at the limit is read; only a size above it is refused.
  EXPECT_EQ(read_whole_file(admitted(tmp / "a.xlsx"), 100).value().size(), 100u);
  const Result<std::string> refused = read_whole_file(admitted(tmp / "a.xlsx"), 99);
  ASSERT_FALSE(refused.ok());
  // rfind at position 0 tests that the message starts with kFileTooLarge.
  EXPECT_EQ(refused.error().message.rfind(kFileTooLarge, 0), 0u) << refused.error().message;
  EXPECT_NE(refused.error().message.find("holds 100 bytes, more than the 99 allowed"), std::string::npos);
  // Refused by its size alone: a sparse file of 8 GiB costs no reading.
  {
    std::ofstream sparse(tmp / "sparse.xlsx", std::ios::binary);
    // Seeking one byte short of 8 GiB and writing one byte makes st_size 8 GiB while almost
    // nothing is stored.
    sparse.seekp((std::int64_t{8} << 30) - 1);
    sparse.put('\0');
  }
  EXPECT_FALSE(read_whole_file(admitted(tmp / "sparse.xlsx"), 1 << 20).ok());
}

}  // namespace
}  // namespace sedorin
