// The SQL plugin and the files it is given: special files, symlinks, folders swapped under a database,
// calls that do not end, and the program's end.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <set>
#include <thread>
#include <utility>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "fs/fs_plugin.hpp"
#include "sql/sql_plugin.hpp"
#include "support/sql_host.hpp"
#include "support/temp_dir.hpp"

namespace sedorin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing_support::Host;
using testing_support::RawDb;
using testing_support::TempDir;

// Only a guard against hanging for ever: every call here answers at once when the plugin is right.
constexpr auto kHangGuard = 60s;

// A query that never ends by itself.
constexpr const char* kEndlessView =
    "CREATE VIEW endless AS WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r) SELECT x FROM r";

// Whether the file's bookkeeping table is committed; false while the file cannot be read yet.
bool bookkeeping_committed(const fs::path& file) {
  sqlite3* db = nullptr;
  bool committed = false;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE name = '_sedorin_migrations'", -1, &stmt,
                           nullptr) == SQLITE_OK) {
      committed = sqlite3_step(stmt) == SQLITE_ROW;
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return committed;
}

// The descriptors this process has open now.
std::set<int> open_descriptors() {
  std::set<int> open;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    open.insert(std::stoi(entry.path().filename().string()));
  }
  return open;
}

class SqlPluginFilesTest : public ::testing::Test {
 protected:
  fs::path data_dir() const { return temp_.path() / "data"; }
  fs::path outside() const { return temp_.path() / "outside"; }
  void SetUp() override {
    fs::create_directories(data_dir());
    fs::create_directories(outside());
  }
  // A call on a thread of its own, as the workers of a transport run them.
  static std::future<IpcResponse> call_async(Host& host, std::string command, json args) {
    return std::async(std::launch::async, [&host, command = std::move(command), args = std::move(args)] {
      return host.call(command, args);
    });
  }

  TempDir temp_;
};

// Regression: a FIFO chosen in the restore's open dialog made the check's load wait for ever inside
// SQLite's open, holding the locks that every other load and the file plugin's writes take.
TEST_F(SqlPluginFilesTest, SpecialFilesAreRefusedWithoutWaitingOnThem) {
  Host host(data_dir());
  const fs::path fifo = temp_.path() / "fifo.db";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path folder = temp_.path() / "folder.db";
  fs::create_directory(folder);
  host.choose(fifo);
  host.choose(folder);
  host.ok("load", {{"db", "sqlite:t.db"}});
  const std::pair<const char*, json> cases[] = {
      {"load", {{"db", "sqlite:" + fifo.string() + "?mode=ro"}}},  // the restore's check
      {"load", {{"db", "sqlite:" + fifo.string()}}},
      {"load", {{"db", "sqlite:" + folder.string() + "?mode=ro"}}},
      {"execute",
       {{"db", "sqlite:t.db"}, {"query", "VACUUM INTO '" + fifo.string() + "'"}, {"values", json::array()}}},
  };
  for (const auto& [command, args] : cases) {
    SCOPED_TRACE(args.dump());
    std::future<IpcResponse> call = call_async(host, command, args);
    if (call.wait_for(kHangGuard) != std::future_status::ready) {
      ADD_FAILURE() << "the call waits on the special file";
      // A writer lets a reader's open return, so that the test can end.
      const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      call.wait();
      if (writer >= 0) ::close(writer);
    }
    const IpcResponse answer = call.get();
    EXPECT_EQ(answer.status, 403) << answer.body;
    EXPECT_NE(answer.body.find("is not a regular file"), std::string::npos) << answer.body;
  }
  // Nothing was left held: other databases load and work.
  host.ok("load", {{"db", "sqlite:after.db"}});
  EXPECT_EQ(host.select("sqlite:after.db", "SELECT 1 AS one"), json::parse(R"([{"one":1}])"));
}

// Regression: a load held the plugin's one load lock and the lock shared with the file plugin while
// SQLite opened and migrated the file, so one load that waited held up every other load and every
// file write until it ended.
TEST_F(SqlPluginFilesTest, ALoadThatWaitsHoldsUpNeitherOtherDatabasesNorFileWrites) {
  // The first load of slow.db runs a migration that never ends by itself.
  const Migration endless{1, "endless",
                          "CREATE TABLE n AS SELECT count(*) AS c FROM "
                          "(WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r) SELECT x FROM r)",
                          MigrationKind::kUp};
  Host host(data_dir(), {{"sqlite:slow.db", {endless}}});
  FsPlugin files(host.scope(), {"seating.db"}, host.open_databases());
  files.register_commands(host.router());

  std::future<IpcResponse> slow = call_async(host, "load", {{"db", "sqlite:slow.db"}});
  // The bookkeeping table is committed just before the migration starts.
  const auto given_up = std::chrono::steady_clock::now() + kHangGuard;
  bool migrating = false;
  while (!migrating && std::chrono::steady_clock::now() < given_up) {
    migrating = fs::exists(data_dir() / "slow.db") && bookkeeping_committed(data_dir() / "slow.db");
    if (!migrating) std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(migrating);

  std::future<IpcResponse> other = call_async(host, "load", {{"db", "sqlite:other.db"}});
  std::future<IpcResponse> written = std::async(std::launch::async, [&] {
    IpcRequest request;
    request.command = "plugin:fs|write_file";
    request.body = "bytes";
    request.content_type = "application/octet-stream";
    request.headers = {{"path", "seating.db"}, {"options", R"({"baseDir":14})"}};
    request.local_content = true;
    return host.router().handle(request);
  });
  const bool other_answered = other.wait_for(kHangGuard) == std::future_status::ready;
  const bool write_answered = written.wait_for(kHangGuard) == std::future_status::ready;
  EXPECT_TRUE(other_answered) << "another database's load waited for slow.db";
  EXPECT_TRUE(write_answered) << "a file write waited for slow.db";
  EXPECT_NE(slow.wait_for(0s), std::future_status::ready) << "the migration ended by itself";

  // The program's end stops the migration; the load fails and leaves nothing applied.
  EXPECT_TRUE(host.plugin().close_all_for_exit(0ms, kHangGuard));
  const IpcResponse stopped = slow.get();
  EXPECT_EQ(stopped.status, 500);
  EXPECT_NE(stopped.body.find("interrupted"), std::string::npos) << stopped.body;
  if (other_answered) {
    EXPECT_EQ(other.get().status, 200);
  }
  if (write_answered) {
    EXPECT_EQ(written.get().status, 200);
  }
  EXPECT_EQ(testing_support::RawDb(data_dir() / "slow.db").dump("SELECT count(*) FROM _sedorin_migrations"),
            "0|\n");
}

// Regression: SQLite followed a symlink standing at the database's name or at a `VACUUM INTO`
// target, and created the file wherever it led.
TEST_F(SqlPluginFilesTest, ASymlinkAtTheNameIsRefusedAndNothingIsCreatedWhereItLeads) {
  Host host(data_dir());
  host.ok("load", {{"db", "sqlite:t.db"}});
  host.execute("sqlite:t.db", "CREATE TABLE t (x)");
  const fs::path chosen = temp_.path() / "chosen.db";  // the name a dialog granted
  fs::create_symlink(outside() / "planted.db", chosen);
  host.choose(chosen);
  fs::create_symlink(outside() / "planted-here.db", data_dir() / "planted.db");
  RawDb(outside() / "real.db", /*create=*/true).exec("CREATE TABLE real (x)");
  fs::create_symlink(outside() / "real.db", data_dir() / "alias.db");
  struct Case {
    const char* what;
    const char* command;
    json args;
  };
  const Case cases[] = {
      {"load of a granted name", "load", {{"db", "sqlite:" + chosen.string()}}},
      {"load of a name in the data folder", "load", {{"db", "sqlite:planted.db"}}},
      {"the same, read-only", "load", {{"db", "sqlite:planted.db?mode=ro"}}},
      {"a link in the data folder to an existing database", "load", {{"db", "sqlite:alias.db"}}},
      {"VACUUM INTO a granted name",
       "execute",
       {{"db", "sqlite:t.db"},
        {"query", "VACUUM INTO '" + chosen.string() + "'"},
        {"values", json::array()}}},
  };
  for (const Case& c : cases) {
    const IpcResponse answer = host.call(c.command, c.args);
    EXPECT_EQ(answer.status, 403) << c.what << ": " << answer.body;
    EXPECT_NE(answer.body.find("symbolic link"), std::string::npos) << c.what << ": " << answer.body;
  }
  EXPECT_FALSE(fs::exists(outside() / "planted.db"));
  EXPECT_FALSE(fs::exists(outside() / "planted-here.db"));
  EXPECT_EQ(RawDb(outside() / "real.db").dump("SELECT count(*) FROM sqlite_master"), "1|\n");
  // A folder of the URL that is a link leads out of the data folder just the same.
  fs::create_directory_symlink(outside(), data_dir() / "jump");
  const IpcResponse jumped = host.call("load", {{"db", "sqlite:jump/x.db"}});
  EXPECT_EQ(jumped.status, 403) << jumped.body;
  EXPECT_FALSE(fs::exists(outside() / "x.db"));
}

// An empty file at the name (the first open of a new database failed after making it) is a new
// database, and gets the same write-ahead log as one the plugin makes.
TEST_F(SqlPluginFilesTest, AnEmptyFileAtTheNameIsOpenedAsANewDatabase) {
  std::ofstream(data_dir() / "left-empty.db").flush();
  Host host(data_dir());
  host.ok("load", {{"db", "sqlite:left-empty.db"}});
  EXPECT_EQ(host.select("sqlite:left-empty.db", "PRAGMA journal_mode"),
            json::parse(R"([{"journal_mode":"wal"}])"));
}

// A data folder that cannot be made is named with the reason, not as a folder that is missing.
TEST_F(SqlPluginFilesTest, ADataFolderThatCannotBeCreatedIsReportedWithItsReason) {
  std::ofstream(temp_.path() / "a file") << "not a folder";
  Host host(temp_.path() / "a file" / "data");
  const IpcResponse load = host.call("load", {{"db", "sqlite:t.db"}});
  EXPECT_EQ(load.status, 500) << load.body;
  EXPECT_NE(load.body.find("Cannot create the folder"), std::string::npos) << load.body;
}

// Regression: SQLite names the journal, write-ahead log and shared-memory index after the database's
// path, so a folder swapped for a symlink after the load sent them through the link.
TEST_F(SqlPluginFilesTest, ADatabaseKeepsItsFilesInItsRealFolderWhenTheFolderIsSwapped) {
  Host host(data_dir());
  const fs::path folder = data_dir() / "sub";
  const fs::path moved = data_dir() / "sub.moved";
  const std::string wal = "sqlite:sub/wal.db";  // a new file: write-ahead logging
  const std::string persist = "sqlite:sub/persist.db";
  host.ok("load", {{"db", wal}});
  host.ok("load", {{"db", persist}});
  host.execute(persist, "PRAGMA journal_mode = PERSIST");  // the journal stays after each transaction
  for (const std::string& url : {wal, persist}) {
    host.execute(url, "CREATE TABLE t (x)");
    host.execute(url, "INSERT INTO t VALUES (1)");
  }
  EXPECT_EQ(host.select(persist, "PRAGMA journal_mode"), json::parse(R"([{"journal_mode":"persist"}])"));
  fs::remove(folder / "persist.db-journal");

  fs::rename(folder, moved);
  fs::create_directory_symlink(outside(), folder);
  for (const std::string& url : {wal, persist}) {
    host.execute(url, "INSERT INTO t VALUES (2)");
    EXPECT_EQ(host.select(url, "SELECT count(*) AS n FROM t"), json::parse(R"([{"n":2}])")) << url;
  }
  host.ok("close", json::object());

  EXPECT_TRUE(fs::is_empty(outside()));
  EXPECT_TRUE(fs::exists(moved / "persist.db-journal"));
  // Closed in its real folder: the log was folded into the file and removed there.
  EXPECT_FALSE(fs::exists(moved / "wal.db-wal"));
  EXPECT_FALSE(fs::exists(moved / "wal.db-shm"));
  EXPECT_EQ(RawDb(moved / "wal.db").dump("SELECT x FROM t ORDER BY x"), "1|\n2|\n");
  EXPECT_EQ(RawDb(moved / "persist.db").dump("SELECT x FROM t ORDER BY x"), "1|\n2|\n");
}

// Regression: SQLite keeps one shared-memory index per file, named after its first connection's
// path. A file loaded under two URLs got a folder descriptor for each; once the first URL closed and
// its descriptor's number went to another folder, closing the last connection removed that folder's
// "-shm" and left the database's own behind.
TEST_F(SqlPluginFilesTest, OneFileUnderTwoUrlsRemovesOnlyItsOwnIndexWhenItCloses) {
  Host host(data_dir());
  const fs::path file = data_dir() / "seating.db";
  const std::string by_name = "sqlite:seating.db";
  const std::string by_path = "sqlite:" + file.string();
  host.choose(file);

  const std::set<int> before = open_descriptors();
  host.ok("load", {{"db", by_name}});
  int first_folder = -1;  // the descriptor of the data folder that the first URL opened
  for (int fd : open_descriptors()) {
    std::error_code error;
    if (!before.count(fd) &&
        fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error) == fs::canonical(data_dir())) {
      first_folder = fd;
    }
  }
  ASSERT_GE(first_folder, 0);
  host.execute(by_name, "CREATE TABLE t (x)");
  host.ok("load", {{"db", by_path}});
  host.execute(by_path, "INSERT INTO t VALUES (1)");
  ASSERT_TRUE(fs::exists(data_dir() / "seating.db-shm"));
  host.ok("close", {{"db", by_name}});

  // Another folder, with a database's index of its own, is opened by the next file the process
  // opens: it takes the lowest free descriptor number from there on.
  std::ofstream(outside() / "seating.db-shm") << "another database's index";
  const int other = ::open(outside().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(other, 0);
  const int other_again = ::fcntl(other, F_DUPFD_CLOEXEC, first_folder);
  host.ok("close", {{"db", by_path}});
  ::close(other_again);
  ::close(other);

  EXPECT_TRUE(fs::exists(outside() / "seating.db-shm")) << "another folder's index was removed";
  EXPECT_FALSE(fs::exists(data_dir() / "seating.db-shm")) << "the database's own index was left behind";
  EXPECT_EQ(RawDb(file).dump("SELECT x FROM t"), "1|\n");
}

// A file renamed while it is open cannot be reached as its connection reaches it: a load under its
// new name is refused until the connection has closed.
TEST_F(SqlPluginFilesTest, AFileRenamedWhileOpenLoadsUnderItsNewNameOnlyOnceTheOldOneHasClosed) {
  Host host(data_dir());
  host.ok("load", {{"db", "sqlite:before.db"}});
  fs::rename(data_dir() / "before.db", data_dir() / "after.db");
  const IpcResponse refused = host.call("load", {{"db", "sqlite:after.db"}});
  EXPECT_EQ(refused.status, 500) << refused.body;
  EXPECT_NE(refused.body.find("is open already as"), std::string::npos) << refused.body;
  host.ok("close", {{"db", "sqlite:before.db"}});
  host.ok("load", {{"db", "sqlite:after.db"}});
  EXPECT_EQ(host.select("sqlite:after.db", "SELECT 1 AS one"), json::parse(R"([{"one":1}])"));
}

// Regression: closing the window waited for every database's queue, so a query that never ended kept
// the program alive.
TEST_F(SqlPluginFilesTest, TheProgramsEndStopsAnEndlessQueryAndKeepsWhatWasCommitted) {
  Host host(data_dir());
  const std::string url = "sqlite:t.db";
  host.ok("load", {{"db", url}});
  host.execute(url, "CREATE TABLE t (x)");
  host.execute(url, kEndlessView);
  host.execute(url, "INSERT INTO t VALUES ('committed')");
  host.execute(url, "BEGIN");
  host.execute(url, "INSERT INTO t VALUES ('not committed')");

  IpcRequest request;
  request.command = "plugin:sql|select";
  request.body =
      json{{"db", url}, {"query", "SELECT count(*) AS n FROM endless"}, {"values", json::array()}}.dump();
  request.content_type = "application/json";
  request.local_content = true;
  const PendingCall query = host.router().arrive(request);  // its place comes before the close
  std::future<IpcResponse> answer = std::async(std::launch::async, [query] { return query.run(); });

  std::future<bool> closed =
      std::async(std::launch::async, [&] { return host.plugin().close_all_for_exit(0ms, kHangGuard); });
  ASSERT_EQ(closed.wait_for(kHangGuard), std::future_status::ready) << "the end waits for the query";
  EXPECT_TRUE(closed.get());
  ASSERT_EQ(answer.wait_for(kHangGuard), std::future_status::ready);
  const IpcResponse stopped = answer.get();
  EXPECT_EQ(stopped.status, 500);
  EXPECT_EQ(stopped.body, "interrupted");

  EXPECT_EQ(host.call("select", {{"db", url}, {"query", "SELECT 1"}}).status, 404);
  // Closed cleanly: the log was folded into the file, the open transaction rolled back.
  EXPECT_FALSE(fs::exists(data_dir() / "t.db-wal"));
  EXPECT_EQ(RawDb(data_dir() / "t.db").dump("SELECT x FROM t"), "committed|\n");
}

}  // namespace
}  // namespace sedorin
