#include "sql/connection.hpp"

#include <gtest/gtest.h>

#include "acl/fs_scope.hpp"
#include "support/sql_host.hpp"
#include "support/temp_dir.hpp"

namespace sedorin {
namespace {

namespace fs = std::filesystem;
using testing_support::RawDb;
using testing_support::TempDir;

// data/ is the application data folder, chosen/ a folder the user picked files in, outside/ where a
// link planted by someone else leads.
class ConnectionTest : public ::testing::Test {
 protected:
  ConnectionTest() {
    for (const char* folder : {"data", "chosen", "outside"}) fs::create_directories(temp_.path() / folder);
  }
  fs::path at(const char* name) const { return temp_.path() / name; }
  // Puts a symlink to outside/ where `folder` was; the folder itself lives on under `moved`.
  void swap_for_link(const char* folder, const char* moved) const {
    fs::rename(at(folder), at(moved));
    fs::create_directory_symlink(at("outside"), at(folder));
  }

  TempDir temp_;
  FsScope scope_{at("data")};
};

// Regression: the database and a `VACUUM INTO` copy were opened by path after the scope had judged
// them, so a folder swapped for a symlink in between sent them wherever the link led.
TEST_F(ConnectionTest, AFolderSwappedAfterTheCheckCannotRedirectTheDatabaseOrItsCopy) {
  Result<AdmittedPath> database = scope_.check("seating.db", kBaseDirAppData);
  ASSERT_TRUE(database.ok()) << database.error().message;
  swap_for_link("data", "data.real");

  const fs::path copy = at("chosen") / "copy.db";
  ASSERT_TRUE(scope_.allow(copy));
  ConnectionOptions options;
  options.new_file = true;
  // The copy's target is judged, and then its folder is swapped before SQLite opens it.
  options.copy_target = [&](std::string_view path) {
    Result<AdmittedPath> admitted = scope_.check(path);
    swap_for_link("chosen", "chosen.real");
    return admitted;
  };
  Result<std::unique_ptr<Connection>> connection =
      Connection::open(std::make_shared<const AdmittedPath>(std::move(database).value()), options);
  ASSERT_TRUE(connection.ok()) << connection.error().message;
  Connection& db = *connection.value();
  ASSERT_TRUE(db.execute("CREATE TABLE t (x)", nlohmann::json::array()).ok());
  ASSERT_TRUE(db.execute("INSERT INTO t VALUES (1)", nlohmann::json::array()).ok());
  Result<ExecuteOutcome> copied = db.execute("VACUUM INTO '" + copy.string() + "'", nlohmann::json::array());
  ASSERT_TRUE(copied.ok()) << copied.error().message;
  connection.value().reset();

  EXPECT_TRUE(fs::is_empty(at("outside")));
  EXPECT_EQ(RawDb(at("data.real") / "seating.db").dump("SELECT x FROM t"), "1|\n");
  EXPECT_EQ(RawDb(at("chosen.real") / "copy.db").dump("SELECT x FROM t"), "1|\n");
  EXPECT_FALSE(fs::exists(at("data.real") / "seating.db-wal"));
}

}  // namespace
}  // namespace sedorin
