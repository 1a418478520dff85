#include "acl/fs_scope.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/file_modes.hpp"
#include "support/temp_dir.hpp"

namespace sedorin {
namespace {

namespace fs = std::filesystem;
using testing_support::permissions_of;
using testing_support::read_text;
using testing_support::TempDir;
using testing_support::write_text;

// data/ is the application data folder; outside/ is any other folder of the user.
struct FsScopeTest : ::testing::Test {
  FsScopeTest() {
    fs::create_directories(tmp / "data" / "sub");
    fs::create_directories(tmp / "outside");
    write_text(tmp / "outside" / "secret.txt", "secret");
  }
  TempDir tmp;
  fs::path data = tmp / "data";
  FsScope scope{data};
};

TEST_F(FsScopeTest, AdmitsSeatingDbInTheDataFolderAndNothingElseThere) {
  const std::string d = data.string();
  struct Case {
    std::string path;
    std::optional<std::int64_t> base;
    std::optional<ErrorCategory> error;  // nullopt: admitted as data/seating.db
  };
  const Case cases[] = {
      {"seating.db", kBaseDirAppData, std::nullopt},
      {d + "/seating.db", std::nullopt, std::nullopt},
      {"./seating.db", kBaseDirAppData, std::nullopt},
      {"sub/../seating.db", kBaseDirAppData, std::nullopt},
      {"/" + d + "///seating.db", std::nullopt, std::nullopt},  // repeated slashes
      {"other.db", kBaseDirAppData, ErrorCategory::kDenied},
      {"sub/seating.db", kBaseDirAppData, ErrorCategory::kDenied},
      {"../outside/secret.txt", kBaseDirAppData, ErrorCategory::kDenied},
      {"../outside/seating.db", kBaseDirAppData, ErrorCategory::kDenied},
      {"seating.db/", kBaseDirAppData, ErrorCategory::kNotFound},
      {"seating%2edb", kBaseDirAppData, ErrorCategory::kDenied},  // escapes are not decoded
      // A folder that does not exist tells a path outside the scope nothing beyond "forbidden".
      {"%2e%2e/data/seating.db", kBaseDirAppData, ErrorCategory::kDenied},
      {"missing/seating.db", kBaseDirAppData, ErrorCategory::kDenied},
      {"../outside/missing/secret.txt", kBaseDirAppData, ErrorCategory::kDenied},
      {"/nonexistent-sedorin-folder/a.xlsx", std::nullopt, ErrorCategory::kDenied},
      {std::string("seating.db\0.txt", 15), kBaseDirAppData, ErrorCategory::kDenied},
      {"seating.db", 13, ErrorCategory::kBadRequest},            // another base folder
      {"seating.db", std::nullopt, ErrorCategory::kBadRequest},  // relative without a base folder
      {"", kBaseDirAppData, ErrorCategory::kBadRequest},
  };
  for (bool exists : {false, true}) {
    if (exists) write_text(data / "seating.db", "db");
    for (const auto& c : cases) {
      SCOPED_TRACE(c.path + (exists ? " (file exists)" : " (no file yet)"));
      Result<AdmittedPath> result = scope.check(c.path, c.base);
      if (c.error) {
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().category, *c.error) << result.error().message;
      } else {
        ASSERT_TRUE(result.ok()) << result.error().message;
        EXPECT_EQ(result.value().path(), data / "seating.db");
      }
    }
  }
}

TEST_F(FsScopeTest, SymlinksAreJudgedByWhereTheyLead) {
  // sub/../ through a symlinked folder lands beside its target, not in the data folder.
  fs::create_directory_symlink(tmp / "outside", data / "jump");
  write_text(tmp / "outside" / "seating.db", "not ours");
  EXPECT_EQ(scope.check("jump/../seating.db", kBaseDirAppData).error().category, ErrorCategory::kDenied);
  EXPECT_EQ(scope.check("jump/seating.db", kBaseDirAppData).error().category, ErrorCategory::kDenied);

  // A symlink standing at the allowed name and leading elsewhere is refused...
  fs::create_symlink(tmp / "outside" / "secret.txt", data / "seating.db");
  EXPECT_EQ(scope.check("seating.db", kBaseDirAppData).error().category, ErrorCategory::kDenied);
  fs::remove(data / "seating.db");

  // ...while another name for the allowed file itself reaches just that file.
  write_text(data / "seating.db", "db");
  fs::create_symlink(data / "seating.db", tmp / "outside" / "alias.db");
  Result<AdmittedPath> alias = scope.check((tmp / "outside" / "alias.db").string());
  ASSERT_TRUE(alias.ok()) << alias.error().message;
  EXPECT_EQ(alias.value().path(), data / "seating.db");
}

TEST_F(FsScopeTest, DialogChoicesAreAdmittedForThisScopeOnly) {
  const fs::path exported = tmp / "outside" / "座位表 一班.xlsx";  // a save target, not written yet
  EXPECT_EQ(scope.check(exported.string()).error().category, ErrorCategory::kDenied);
  EXPECT_TRUE(scope.allow(exported));
  for (const std::string& spelling :
       {exported.string(), (tmp / "outside" / "." / "座位表 一班.xlsx").string(),
        (tmp / "data" / ".." / "outside" / "座位表 一班.xlsx").string()}) {
    Result<AdmittedPath> result = scope.check(spelling);
    ASSERT_TRUE(result.ok()) << spelling << ": " << result.error().message;
    EXPECT_EQ(result.value().path(), exported);
  }
  write_text(exported, "xlsx");
  EXPECT_TRUE(scope.check(exported.string()).ok());
  // Other files beside it stay out.
  EXPECT_FALSE(scope.check((tmp / "outside" / "secret.txt").string()).ok());

  // A choice does not outlive the run: a fresh scope (the next start) refuses it again.
  FsScope next_run(data);
  EXPECT_EQ(next_run.check(exported.string()).error().category, ErrorCategory::kDenied);

  // Replacing the chosen file by a symlink afterwards does not carry the choice elsewhere.
  fs::remove(exported);
  fs::create_symlink(tmp / "outside" / "secret.txt", exported);
  EXPECT_EQ(scope.check(exported.string()).error().category, ErrorCategory::kDenied);

  EXPECT_FALSE(scope.allow("relative/path.xlsx"));
  EXPECT_FALSE(scope.allow(fs::path(std::string("/tmp/a\0b", 8))));
}

// Regression: the data folder and the folders made on the way to it were made 0755, so any account
// could list them and open the teacher's files. A folder that stands already keeps its permissions.
TEST(FsScopeDataFolder, FoldersItMakesAreTheAccountsAlone) {
  const testing_support::ScopedUmask usual(022);
  TempDir tmp;
  fs::permissions(tmp.path(), fs::perms(0755));
  const fs::path data = tmp / "share" / "io.github.sedorin";
  const FsScope scope(data);
  ASSERT_TRUE(scope.check_app_data_file("seating.db", true).ok());
  ASSERT_TRUE(scope.check_app_data_file("sub/deeper/x.db", true).ok());
  for (const fs::path& made : {tmp / "share", data, data / "sub", data / "sub" / "deeper"}) {
    EXPECT_EQ(permissions_of(made), "700") << made;
  }
  EXPECT_EQ(permissions_of(tmp.path()), "755") << "a folder that stood already was changed";
}

TEST(FsScopeEntries, EntriesThatCannotBeReadAreRefusedAtConstruction) {
  EXPECT_THROW(FsScope("/data", {"$APPDATA/*"}), std::invalid_argument);
  EXPECT_THROW(FsScope("/data", {"$HOME/x.db"}), std::invalid_argument);
  EXPECT_THROW(FsScope("/data", {"relative.db"}), std::invalid_argument);
  EXPECT_NO_THROW(FsScope("/data", {"$APPDATA/seating.db", "/srv/fixed.db"}));
}

TEST(FsScopeEntries, OnlyPathsInTheScopeLearnThatTheirFolderIsMissing) {
  TempDir tmp;
  FsScope scope(tmp / "absent", {"$APPDATA/seating.db"});
  EXPECT_TRUE(scope.allow(tmp / "gone" / "chosen.xlsx"));
  EXPECT_EQ(scope.check("seating.db", kBaseDirAppData).error().category, ErrorCategory::kNotFound);
  EXPECT_EQ(scope.check((tmp / "gone" / "chosen.xlsx").string()).error().category, ErrorCategory::kNotFound);
  EXPECT_EQ(scope.check("other.db", kBaseDirAppData).error().category, ErrorCategory::kDenied);
  EXPECT_EQ(scope.check((tmp / "gone" / "other.xlsx").string()).error().category, ErrorCategory::kDenied);
}

TEST(FsScopeEntries, DeniedEntriesWinOverDialogChoices) {
  TempDir tmp;
  FsScope scope(tmp.path(), {"$APPDATA/seating.db"}, {"$APPDATA/seating.db"});
  EXPECT_TRUE(scope.allow(tmp / "seating.db"));
  EXPECT_EQ(scope.check("seating.db", kBaseDirAppData).error().category, ErrorCategory::kDenied);
}

}  // namespace
}  // namespace sedorin
