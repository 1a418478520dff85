// The SQL plugin with the program's own migrations on "sqlite:seating.db".

#include "sql/sql_plugin.hpp"

#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "migrations/migrations.hpp"
#include "support/sql_host.hpp"
#include "support/temp_dir.hpp"

namespace sedorin {
namespace {

using namespace std::string_literals;
using nlohmann::json;
using testing_support::Host;
using testing_support::RawDb;
using testing_support::TempDir;

// Drives the SQL plugin through the test Host with the program's full migration list on kUrl. It
// covers what the page relies on: the first load creating the data folder and the file with WAL,
// foreign keys and a 5000 ms busy timeout; a backup by VACUUM INTO to a file the save dialog
// chose; the limits on which paths load, ATTACH, DETACH and VACUUM INTO may reach; SQLite error
// texts passed through unchanged; and closing one database or all of them. host.choose stands for
// a dialog's answer, and each test calls it before the load or statement that uses that path.
// Responses carry status codes; 200, 400, 403, 404 and 500 all appear below.
const std::string kUrl(kSeatingDbUrl);

class SeatingSqlPluginTest : public ::testing::Test {
 protected:
  // A data folder that does not exist yet, as on a first start.
  std::filesystem::path data_dir() const { return temp_.path() / "data" / "io.github.sedorin"; }
  // The whole list, so every load here brings the file to the current schema.
  std::map<std::string, std::vector<Migration>> seating() const { return {{kUrl, seating_migrations()}}; }

  TempDir temp_;
};

TEST_F(SeatingSqlPluginTest, FirstLoadCreatesFolderAndFileWithTheConnectionSettings) {
  Host host(data_dir(), seating());
  EXPECT_EQ(host.ok("load", {{"db", kUrl}}), kUrl);
  EXPECT_TRUE(std::filesystem::exists(data_dir() / "seating.db"));
  EXPECT_EQ(host.select(kUrl, "PRAGMA journal_mode"), json::parse(R"([{"journal_mode":"wal"}])"));
  EXPECT_EQ(host.select(kUrl, "PRAGMA foreign_keys"), json::parse(R"([{"foreign_keys":1}])"));
  // SQLite names the busy_timeout result column "timeout".
  EXPECT_EQ(host.select(kUrl, "PRAGMA busy_timeout"), json::parse(R"([{"timeout":5000}])"));
  // '_' is a LIKE wildcard, so ESCAPE makes the pattern skip only names that really start with an
  // underscore, such as the bookkeeping table. sqlite_sequence is excluded because SQLite creates
  // it for AUTOINCREMENT tables.
  EXPECT_EQ(host.select(kUrl,
                        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE '\\_%' "
                        "ESCAPE '\\' AND name <> 'sqlite_sequence' ORDER BY name"),
            json::parse(R"([{"name":"classes"},{"name":"exclusions"},{"name":"seating_records"},
                            {"name":"seating_rule_configs"},{"name":"students"}])"));
}

TEST_F(SeatingSqlPluginTest, VacuumIntoBackupPassesTheReadOnlyCheck) {
  Host host(data_dir(), seating());
  host.ok("load", {{"db", kUrl}});
  host.execute(kUrl, "INSERT INTO classes (name, row_count, col_count) VALUES ('一班', 6, 8)");
  // The folder name holds an apostrophe and non-ASCII characters, so the backup path tests both
  // SQL quoting and path handling.
  std::filesystem::create_directories(temp_.path() / "it's 备份");
  const std::string backup = (temp_.path() / "it's 备份" / "Sedorin备份.db").string();
  std::string quoted;
  // Doubling each single quote makes the path a valid SQL string literal; "it's" becomes "it''s".
  for (char c : backup) quoted += c == '\'' ? "''" : std::string(1, c);
  host.choose(backup);  // the save dialog
  const json vacuum = {{"db", kUrl}, {"query", "VACUUM INTO '" + quoted + "'"}, {"values", json::array()}};
  EXPECT_EQ(host.ok("execute", vacuum), json::array({0, 1}));
  IpcResponse again = host.call("execute", vacuum);  // the page falls back to a byte copy on this
  EXPECT_EQ(again.status, 500);
  // SQLite refuses to write VACUUM INTO over an existing file, and its message comes back
  // unchanged as the body.
  EXPECT_EQ(again.body, "output file already exists");

  // With ?mode=ro the backup is opened read-only for the check, so inspecting it cannot change it.
  const std::string check = "sqlite:" + backup + "?mode=ro";
  const std::string classes_table =
      "SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'classes'";
  host.ok("load", {{"db", check}});
  EXPECT_EQ(host.select(check, classes_table), json::parse(R"([{"name":"classes"}])"));
  EXPECT_EQ(host.select(check, "SELECT name FROM classes"), json::parse(R"([{"name":"一班"}])"));
  // Closing the backup by name leaves the main database loaded, as the count on kUrl that follows
  // shows.
  EXPECT_EQ(host.ok("close", {{"db", check}}), true);
  EXPECT_EQ(host.select(kUrl, "SELECT count(*) AS n FROM classes"), json::parse(R"([{"n":1}])"));

  // A text file named .db opens (SQLite reads lazily) but its query fails, so the check refuses it.
  const std::filesystem::path text = temp_.path() / "notes.db";
  { std::ofstream(text) << "not a database\n"; }
  host.choose(text);  // the open dialog
  const std::string text_url = "sqlite:" + text.string() + "?mode=ro";
  host.ok("load", {{"db", text_url}});
  IpcResponse refused = host.call("select", {{"db", text_url}, {"query", classes_table}});
  EXPECT_EQ(refused.status, 500);
  EXPECT_EQ(refused.body, "file is not a database");
  EXPECT_EQ(host.ok("close", {{"db", text_url}}), true);
}

// Regression: load of any absolute path, ATTACH (also of a file: URI with mode=rwc) and VACUUM INTO
// any path created or wrote SQLite files wherever the user may write. The page's own loads and its
// backup copy to a chosen file keep working (above).
TEST_F(SeatingSqlPluginTest, LoadsAndStatementsReachNoFileOutsideTheScope) {
  Host host(data_dir(), seating());
  host.ok("load", {{"db", kUrl}});
  const std::filesystem::path outside = temp_.path() / "outside";
  std::filesystem::create_directories(outside);
  const std::string o = outside.string();
  const std::filesystem::path chosen = temp_.path() / "chosen.db";
  host.choose(chosen);
  // A link inside the data folder that points at the outside folder, for the case that loads
  // through it.
  std::filesystem::create_directory_symlink(outside, data_dir() / "jump");
  struct Case {
    const char* fault;
    const char* command;
    json args;
    int status;
    const char* message;
  };
  // Builds the arguments for one statement on the seating database; values defaults to an empty
  // array.
  const auto on_seating = [](std::string query, json values = json::array()) {
    return json{{"db", kUrl}, {"query", std::move(query)}, {"values", std::move(values)}};
  };
  // Each case gives the expected status and a part of the body. Most refusals answer 403, but the
  // relative path that climbs out of the data folder answers 400. ATTACH is refused even for a
  // chosen file and through select. A path bound as $1 is refused just as a literal one is, and a
  // file: URI is refused even when it names a chosen file.
  const Case cases[] = {
      {"load of a path no dialog chose",
       "load",
       {{"db", "sqlite:" + o + "/new.db"}},
       403,
       "outside the file-system scope"},
      {"the same, read-only",
       "load",
       {{"db", "sqlite:" + o + "/new.db?mode=ro"}},
       403,
       "outside the file-system scope"},
      {"a relative path leaving the data folder",
       "load",
       {{"db", "sqlite:../sqlout/newdir/x.db"}},
       400,
       "stay in the data folder"},
      {"a symlink in the data folder leading out",
       "load",
       {{"db", "sqlite:jump/x.db"}},
       403,
       "leads out of the data folder"},
      {"ATTACH of a new file", "execute", on_seating("ATTACH '" + o + "/a.db' AS a"), 403,
       "ATTACH is not allowed"},
      {"ATTACH of a URI that creates", "execute", on_seating("ATTACH 'file:" + o + "/u.db?mode=rwc' AS u"),
       403, "ATTACH is not allowed"},
      {"ATTACH of a chosen file", "select", on_seating("ATTACH '" + chosen.string() + "' AS c"), 403,
       "ATTACH is not allowed"},
      {"DETACH", "execute", on_seating("DETACH temp"), 403, "DETACH is not allowed"},
      {"VACUUM INTO a path no dialog chose", "execute", on_seating("VACUUM INTO '" + o + "/v.db'"), 403,
       "VACUUM INTO cannot write there"},
      {"VACUUM INTO a bound path", "execute", on_seating("VACUUM INTO $1", {o + "/b.db"}), 403,
       "VACUUM INTO cannot write there"},
      {"VACUUM INTO a relative path", "execute", on_seating("VACUUM INTO 'rel-sedorin.db'"), 403,
       "VACUUM INTO cannot write there"},
      {"VACUUM INTO a URI of a chosen file", "execute",
       on_seating("VACUUM INTO 'file:" + chosen.string() + "?vfs=unix'"), 403, "not a URI"},
  };
  for (const Case& c : cases) {
    const IpcResponse response = host.call(c.command, c.args);
    EXPECT_EQ(response.status, c.status) << c.fault << ": " << response.body;
    EXPECT_NE(response.body.find(c.message), std::string::npos) << c.fault << ": " << response.body;
  }
  // After all the cases, nothing was written outside, no folder appeared beside the data folder,
  // and the chosen file was never created, since no case wrote to it.
  EXPECT_TRUE(std::filesystem::is_empty(outside));
  EXPECT_FALSE(std::filesystem::exists(temp_.path() / "data" / "sqlout"));
  // The relative VACUUM INTO target is checked against the process's working directory.
  EXPECT_FALSE(std::filesystem::exists("rel-sedorin.db"));
  EXPECT_FALSE(std::filesystem::exists(chosen));
  // The database itself stays usable.
  EXPECT_EQ(host.select(kUrl, "SELECT count(*) AS n FROM classes"), json::parse(R"([{"n":0}])"));
}

TEST_F(SeatingSqlPluginTest, SqliteErrorTextTravelsUnchanged) {
  Host host(data_dir(), seating());
  host.ok("load", {{"db", kUrl}});
  // $1 to $3 are bound in order from the values array.
  host.execute(kUrl, "INSERT INTO classes (name, row_count, col_count) VALUES ($1, $2, $3)",
               json::array({"一班", 6, 8}));
  const std::string insert =
      "INSERT INTO students (class_id, student_no, name, gender) VALUES (1, $1, $2, 'male')";
  host.execute(kUrl, insert, json::array({"001", "甲"}));
  // Same class and student number as the row above, differing only in name.
  IpcResponse duplicate = host.call("execute", {{"db", kUrl}, {"query", insert}, {"values", {"001", "乙"}}});
  EXPECT_EQ(duplicate.status, 500);
  EXPECT_EQ(duplicate.body, "UNIQUE constraint failed: students.class_id, students.student_no");
  IpcResponse orphan = host.call("execute", {{"db", kUrl},
                                             {"query",
                                              "INSERT INTO students (class_id, student_no, name, gender) "
                                              "VALUES (9, '1', 'x', 'male')"}});
  // Class 9 does not exist, and the insert fails because load turned foreign keys on.
  EXPECT_EQ(orphan.body, "FOREIGN KEY constraint failed");
  IpcResponse syntax = host.call("select", {{"db", kUrl}, {"query", "SELEC 1"}});
  EXPECT_EQ(syntax.body, "near \"SELEC\": syntax error");
}

TEST_F(SeatingSqlPluginTest, CloseByNameClosesOnlyThatDatabaseAndCloseWithoutOneClosesAll) {
  Host host(data_dir(), seating());
  // Choosing check.db first is what lets the absolute-path load of it below pass the scope check.
  host.choose(temp_.path() / "check.db");
  const std::string other = "sqlite:" + (temp_.path() / "check.db").string();
  host.ok("load", {{"db", kUrl}});
  host.ok("load", {{"db", other}});
  RawDb raw(data_dir() / "seating.db");
  // Captured before any close, so the reload at the end can be shown to apply nothing.
  const std::string bookkeeping = raw.dump("SELECT * FROM _sedorin_migrations");

  EXPECT_EQ(host.ok("close", {{"db", other}}), true);
  IpcResponse closed = host.call("select", {{"db", other}, {"query", "SELECT 1"}});
  EXPECT_EQ(closed.status, 404);
  EXPECT_EQ(closed.body, "Database " + other + " is not loaded");
  EXPECT_EQ(host.select(kUrl, "SELECT count(*) AS n FROM classes"), json::parse(R"([{"n":0}])"));

  IpcResponse unknown = host.call("close", {{"db", other}});
  // Closing a database that is not loaded answers 404, like a statement on it.
  EXPECT_EQ(unknown.status, 404);

  host.ok("load", {{"db", other}});
  // An argument object without db closes every loaded database.
  EXPECT_EQ(host.ok("close", json::object()), true);
  for (const std::string& url : {kUrl, other}) {
    EXPECT_EQ(host.call("execute", {{"db", url}, {"query", "SELECT 1"}}).status, 404) << url;
  }
  // Loading again later in the run reopens the file and applies nothing.
  host.ok("load", {{"db", kUrl}});
  EXPECT_EQ(host.select(kUrl, "SELECT count(*) AS n FROM classes"), json::parse(R"([{"n":0}])"));
  EXPECT_EQ(raw.dump("SELECT * FROM _sedorin_migrations"), bookkeeping);
  // close_all is called on the plugin directly, and afterwards kUrl answers 404 again.
  host.plugin().close_all();
  EXPECT_EQ(host.call("select", {{"db", kUrl}, {"query", "SELECT 1"}}).status, 404);
}

// A file put in place of seating.db while every connection to it was closed, a restored backup of an
// earlier version, is brought to this version's schema by the load that opens it again, with the
// bookkeeping a start writes; the next start finds nothing left to apply.
TEST_F(SeatingSqlPluginTest, LoadAfterCloseMigratesAFileAnEarlierVersionLeftInItsPlace) {
  const std::filesystem::path earlier_dir = temp_.path() / "earlier";
  {
    // A Host in its own folder with only version 1 makes a file as an earlier release would.
    Host earlier(earlier_dir, {{kUrl, {seating_migrations().at(0)}}});
    earlier.ok("load", {{"db", kUrl}});
    earlier.execute(kUrl, "INSERT INTO classes (name, row_count, col_count) VALUES ('一班', 6, 8)");
    earlier.execute(kUrl, "INSERT INTO seating_rule_configs (class_id) VALUES (1)");
  }
  // Leaves out installed_on and reduces execution_time to whether it is non-negative, since both
  // differ between two runs.
  const std::string bookkeeping =
      "SELECT version, description, success, hex(checksum), execution_time >= 0 FROM _sedorin_migrations "
      "ORDER BY version";
  Host host(data_dir(), seating());
  host.ok("load", {{"db", kUrl}});
  // Bookkeeping written by the current build's first start, the reference for the migrated file.
  const std::string started = RawDb(data_dir() / "seating.db").dump(bookkeeping);
  EXPECT_EQ(host.ok("close", json::object()), true);
  // Replaces the file only after close has closed every connection, as a restore does.
  std::filesystem::copy_file(earlier_dir / "seating.db", data_dir() / "seating.db",
                             std::filesystem::copy_options::overwrite_existing);

  host.ok("load", {{"db", kUrl}});
  const std::string rules = "SELECT class_id, isolated_ids FROM seating_rule_configs";
  EXPECT_EQ(host.select(kUrl, rules), json::parse(R"([{"class_id":1,"isolated_ids":"[]"}])"));
  // A value written after the migration, so the next start can show that the data survives.
  host.execute(kUrl, "UPDATE seating_rule_configs SET isolated_ids = '[3]'");
  RawDb raw(data_dir() / "seating.db");
  // The migrated file's bookkeeping matches what the fresh start wrote, apart from the timing
  // columns the query leaves out.
  EXPECT_EQ(raw.dump(bookkeeping), started);
  const std::string every_column =
      "SELECT version, description, installed_on, success, hex(checksum), execution_time FROM "
      "_sedorin_migrations "
      "ORDER BY version";
  // Every column, installed_on included, so the next start must not rewrite any row.
  const std::string migrated = raw.dump(every_column);

  // Closing all databases before a second Host opens the same file mirrors a program exit followed
  // by a new start.
  host.plugin().close_all();
  Host next_start(data_dir(), seating());
  next_start.ok("load", {{"db", kUrl}});
  EXPECT_EQ(next_start.select(kUrl, rules), json::parse(R"([{"class_id":1,"isolated_ids":"[3]"}])"));
  EXPECT_EQ(raw.dump(every_column), migrated);
}

}  // namespace
}  // namespace sedorin
