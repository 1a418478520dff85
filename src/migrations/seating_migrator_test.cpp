/*
 * Exercises the migration runner behind the SQL plugin's "load" command, using test Hosts on files
 * in a temporary folder. Each Host is given a map from database URL to migration list. A test
 * calls load and then inspects the result, either through the host's select or through RawDb,
 * which opens the file directly. list(count) hands the runner only the first count seating
 * migrations, so a test can build a file as an earlier release would and then load it with the
 * full list. state() snapshots the schema and bookkeeping rows, so a refused load can be shown to
 * change nothing.
 */
#include "sql/migrator.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "migrations/migrations.hpp"
#include "support/digest.hpp"
#include "support/sql_host.hpp"
#include "support/temp_dir.hpp"

namespace sedorin {
namespace {

using nlohmann::json;
using testing_support::Host;
using testing_support::RawDb;
using testing_support::sha384_hex;
using testing_support::TempDir;

// The plugin's URL for the program's own database; every Host below registers its list under it.
const std::string kUrl(kSeatingDbUrl);

class MigrationsTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return temp_.path() / "seating.db"; }
  // count 1 yields only version 1, like a build made before migration 2. count must not exceed the
  // length of the full list.
  std::map<std::string, std::vector<Migration>> list(size_t count = 2) const {
    const auto& all = seating_migrations();
    return {{kUrl, std::vector<Migration>(all.begin(), all.begin() + static_cast<long>(count))}};
  }
  // What a refused load must leave untouched: the schema and the bookkeeping rows.
  std::string state() {
    RawDb raw(file());
    const std::string schema = raw.dump("SELECT type, name, sql FROM sqlite_master ORDER BY name");
    // A file without the bookkeeping table, such as the foreign-file case after its DROP, is
    // compared by schema alone, since selecting from the missing table would fail.
    if (schema.find("_sedorin_migrations") == std::string::npos) return schema;
    return schema + raw.dump("SELECT * FROM _sedorin_migrations ORDER BY version");
  }

  TempDir temp_;
};

TEST_F(MigrationsTest, NewFileGetsBothMigrationsAndTheirBookkeeping) {
  Host host(temp_.path(), list());
  host.ok("load", {{"db", kUrl}});
  // The awkward fields are reduced to comparable values in SQL. The checksum becomes lowercase hex
  // to match sha384_hex of the text. timed checks for a positive execution time. utc checks only
  // that installed_on has the YYYY-MM-DD HH:MM:SS shape.
  json rows =
      host.select(kUrl,
                  "SELECT version, description, success, lower(hex(checksum)) AS checksum, "
                  "execution_time > 0 AS timed, installed_on GLOB "
                  "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] [0-9][0-9]:[0-9][0-9]:[0-9][0-9]' AS utc "
                  "FROM _sedorin_migrations ORDER BY version");
  const auto& all = seating_migrations();
  ASSERT_EQ(rows.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(rows[i]["version"], all[i].version);
    EXPECT_EQ(rows[i]["description"], all[i].description);
    EXPECT_EQ(rows[i]["success"], 1);
    EXPECT_EQ(rows[i]["checksum"], sha384_hex(all[i].sql));
    EXPECT_EQ(rows[i]["timed"], 1);
    EXPECT_EQ(rows[i]["utc"], 1);
  }
  // Pins each bookkeeping column's name, declared type, not-null flag and primary-key flag. For
  // example, version is BIGINT with notnull 0 and pk 1.
  EXPECT_EQ(
      host.select(kUrl,
                  "SELECT group_concat(name || ' ' || type || ' ' || \"notnull\" || ' ' || pk, ', ') AS c "
                  "FROM pragma_table_info('_sedorin_migrations')"),
      json::parse(R"([{"c":"version BIGINT 0 1, description TEXT 1 0, installed_on TIMESTAMP 1 0, )"
                  R"(success BOOLEAN 1 0, checksum BLOB 1 0, execution_time BIGINT 1 0"}])"));
  // isolated_ids comes last, after the audit columns.
  EXPECT_EQ(host.select(
                kUrl, "SELECT name FROM pragma_table_info('seating_rule_configs') ORDER BY cid DESC LIMIT 1"),
            json::parse(R"([{"name":"isolated_ids"}])"));
}

TEST_F(MigrationsTest, FileWithVersionOneOnlyGetsVersionTwoAndExistingRulesGetAnEmptyList) {
  {
    // The inner scope closes the first release's Host before the second opens the same file, as
    // one program exit and the next start would.
    Host first_release(temp_.path(), list(1));
    first_release.ok("load", {{"db", kUrl}});
    first_release.execute(kUrl, "INSERT INTO classes (name, row_count, col_count) VALUES ('一班', 6, 8)");
    first_release.execute(kUrl,
                          "INSERT INTO seating_rule_configs (class_id, sort_rule) VALUES (1, 'random')");
  }
  Host host(temp_.path(), list());
  host.ok("load", {{"db", kUrl}});
  // The row written before migration 2 existed keeps its sort_rule and receives the added column's
  // default.
  EXPECT_EQ(host.select(kUrl, "SELECT class_id, sort_rule, isolated_ids FROM seating_rule_configs"),
            json::parse(R"([{"class_id":1,"sort_rule":"random","isolated_ids":"[]"}])"));
  EXPECT_EQ(host.select(kUrl, "SELECT group_concat(version) AS v FROM _sedorin_migrations"),
            json::parse(R"([{"v":"1,2"}])"));
}

TEST_F(MigrationsTest, MigratedFileRunsNothingAgain) {
  { Host(temp_.path(), list()).ok("load", {{"db", kUrl}}); }
  // After one full load, a second load must leave the schema and every bookkeeping row unchanged,
  // down to installed_on and execution_time. So nothing is reapplied and no row is rewritten.
  const std::string before = state();
  Host host(temp_.path(), list());
  host.ok("load", {{"db", kUrl}});
  EXPECT_EQ(state(), before);
}

// The restore accepts a backup only when its catalogue is exactly what these migrations build, as the
// page's table (page/data/knownSchema.json) lists it for each number of applied migrations. The table is
// generated here from the real runner: SEDORIN_WRITE_KNOWN_SCHEMA=1 rewrites it after a new migration.
TEST_F(MigrationsTest, ThePagesSchemaTableIsWhatTheMigrationsBuild) {
  json built = json::array();
  for (size_t count = 1; count <= seating_migrations().size(); ++count) {
    // Each count starts from a removed file. Each entry therefore describes a file built by
    // exactly the first count migrations, labelled with the last one's version.
    std::filesystem::remove(file());
    Host host(temp_.path(), list(count));
    host.ok("load", {{"db", kUrl}});
    built.push_back({{"version", seating_migrations()[count - 1].version},
                     {"objects", host.select(kUrl,
                                             "SELECT type, name, tbl_name, sql FROM sqlite_master "
                                             "ORDER BY type, name")}});
  }
  // Without SEDORIN_SOURCE_DIR the page's table is looked up relative to the working directory.
  const char* root = std::getenv("SEDORIN_SOURCE_DIR");
  const std::filesystem::path table =
      std::filesystem::path(root ? root : ".") / "page" / "data" / "knownSchema.json";
  // The expected text is pretty-printed with a two-space indent and one trailing newline. Both
  // files are handled in binary mode, so the comparison is byte for byte.
  const std::string expected = built.dump(2) + "\n";
  // When the variable is set, the table is written first, so the comparison that follows passes by
  // construction.
  if (std::getenv("SEDORIN_WRITE_KNOWN_SCHEMA")) std::ofstream(table, std::ios::binary) << expected;
  std::ifstream in(table, std::ios::binary);
  std::ostringstream committed;
  committed << in.rdbuf();
  EXPECT_EQ(committed.str(), expected) << "regenerate with SEDORIN_WRITE_KNOWN_SCHEMA=1";
}

TEST_F(MigrationsTest, RefusedFilesAreLeftAsTheyWere) {
  struct Case {
    const char* name;
    const char* tamper;
    const char* error;
  };
  // Each case tampers with a freshly migrated file and gives a part of the message the load must
  // answer with.
  const Case cases[] = {
      {"dirty row", "UPDATE _sedorin_migrations SET success = FALSE WHERE version = 2",
       "Migration 2 was only partially applied"},
      {"missing version",
       "INSERT INTO _sedorin_migrations (version, description, success, checksum, execution_time) "
       "VALUES (3, 'from a newer build', TRUE, zeroblob(48), 1)",
       "Migration 3 was applied to this database but is missing"},
      {"changed checksum", "UPDATE _sedorin_migrations SET checksum = zeroblob(48) WHERE version = 1",
       "Migration 1 was modified since it was applied"},
      // Regression: a file with the full schema but without our bookkeeping (made by another program)
      // got the bookkeeping table and version 1, then failed with a cryptic "duplicate column name".
      {"foreign file", "DROP TABLE _sedorin_migrations",
       "This file is not a database of this program, or was made by a newer version of it"},
      // Version 2 is not applied yet, but the check of version 1 must stop it from running.
      {"changed checksum before a pending one",
       "DELETE FROM _sedorin_migrations WHERE version = 2; ALTER TABLE seating_rule_configs DROP COLUMN "
       "isolated_ids; UPDATE _sedorin_migrations SET checksum = zeroblob(48) WHERE version = 1",
       "Migration 1 was modified since it was applied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from a new file, so one case's tampering cannot leak into the next.
    std::filesystem::remove(file());
    { Host(temp_.path(), list()).ok("load", {{"db", kUrl}}); }
    { RawDb(file()).exec(c.tamper); }
    const std::string before = state();

    Host host(temp_.path(), list());
    // Two attempts show that a refusal leaves nothing behind that would let a second load in the
    // same run succeed.
    for (int attempt = 0; attempt < 2; ++attempt) {  // a later load in the run refuses again
      IpcResponse response = host.call("load", {{"db", kUrl}});
      EXPECT_EQ(response.status, 500);
      EXPECT_NE(response.body.find(c.error), std::string::npos) << response.body;
    }
    // A refused database is not registered, so statements on it get 404 instead of running against
    // the file.
    EXPECT_EQ(host.call("select", {{"db", kUrl}, {"query", "SELECT 1"}}).status, 404);
    EXPECT_EQ(state(), before);
  }
}

TEST_F(MigrationsTest, AFailingMigrationRollsBackWithItsRow) {
  // Migration 2 creates table b and then fails on a missing table, so the runner has a partial
  // step to undo.
  const std::map<std::string, std::vector<Migration>> broken{
      {"sqlite:b.db",
       {{1, "one", "CREATE TABLE a (x);\n"},
        {2, "two", "CREATE TABLE b (x);\nINSERT INTO nowhere VALUES (1);\n"}}}};
  Host host(temp_.path(), broken);
  IpcResponse response = host.call("load", {{"db", "sqlite:b.db"}});
  EXPECT_EQ(response.status, 500);
  // The error names the version and description, followed by SQLite's own text.
  EXPECT_EQ(response.body, "Migration 2 (two) failed: no such table: nowhere");
  RawDb raw(temp_.path() / "b.db");
  // RawDb dumps each row as its fields followed by '|', one row per line. Table a from version 1
  // stays, while b is gone together with version 2's bookkeeping row.
  EXPECT_EQ(raw.dump("SELECT name FROM sqlite_master WHERE name IN ('a', 'b')"), "a|\n");
  EXPECT_EQ(raw.dump("SELECT version, success FROM _sedorin_migrations"), "1|1|\n");
}

// A list may carry down steps beside the up ones; moving a file forward must neither run them nor
// record them.
TEST_F(MigrationsTest, DownStepsAreNeitherRunNorRecorded) {
  // Version 1's down step shares its version and description with the up step. Version 2 exists
  // only as a down step.
  const std::map<std::string, std::vector<Migration>> with_down{
      {"sqlite:d.db",
       {{1, "one", "CREATE TABLE a (x);\n", MigrationKind::kUp},
        {1, "one", "DROP TABLE a;\n", MigrationKind::kDown},
        {2, "two", "CREATE TABLE b (x);\n", MigrationKind::kDown}}}};
  Host host(temp_.path(), with_down);
  host.ok("load", {{"db", "sqlite:d.db"}});
  // Only a exists: neither the down step's DROP nor version 2's CREATE ran.
  EXPECT_EQ(host.select("sqlite:d.db", "SELECT name FROM sqlite_master WHERE name IN ('a', 'b')"),
            json::parse(R"([{"name":"a"}])"));
  EXPECT_EQ(host.select("sqlite:d.db", "SELECT version, description FROM _sedorin_migrations"),
            json::parse(R"([{"version":1,"description":"one"}])"));
}

// The page may load the database twice at once on its first data access; the migrations must run
// once, and neither load may answer before they are done.
TEST_F(MigrationsTest, OverlappingFirstLoadsApplyOnceAndBothWait) {
  // The recursive query creates 300000 rows so that the migration takes long enough for the other
  // load to arrive while it runs. The row in done is inserted last, so seeing it means the whole
  // text finished.
  const std::map<std::string, std::vector<Migration>> slow{
      {"sqlite:slow.db",
       {{1, "slow",
         "CREATE TABLE done (x);\n"
         "CREATE TABLE spin AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
         "300000) "
         "SELECT i FROM n;\n"
         "INSERT INTO done VALUES (1);\n"}}}};
  Host host(temp_.path(), slow);
  std::string seen[2];
  int status[2] = {0, 0};
  std::thread loads[2];
  for (int i = 0; i < 2; ++i) {
    // Each thread selects from done as soon as its load returns. A load that answered early would
    // see no table or an empty one.
    loads[i] = std::thread([&, i] {
      status[i] = host.call("load", {{"db", "sqlite:slow.db"}}).status;
      seen[i] =
          host.call("select", {{"db", "sqlite:slow.db"}, {"query", "SELECT count(*) AS n FROM done"}}).body;
    });
  }
  for (auto& t : loads) t.join();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(status[i], 200);
    EXPECT_EQ(seen[i], R"([{"n":1}])");
  }
  // A single bookkeeping row shows the migration was applied once, not once per load.
  EXPECT_EQ(host.select("sqlite:slow.db", "SELECT count(*) AS n FROM _sedorin_migrations"),
            json::parse(R"([{"n":1}])"));
}

}  // namespace
}  // namespace sedorin
