/*
 * Tests the sql plugin through the testing Host, which drives load, execute, select and close much
 * as a transport would and gives back each answer's status and body. Each test builds a Host on a
 * data folder that does not exist yet, and most load the scratch table from load_scratch first.
 * Paths outside the data folder go through Host::choose before a URL naming them can load. RawDb
 * opens the same files on a connection of its own, so a test can see only what was committed.
 */
#include "sql/sql_plugin.hpp"

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/sql_host.hpp"
#include "support/temp_dir.hpp"

namespace sedorin {
namespace {

using namespace std::string_literals;
using nlohmann::json;
using testing_support::Host;
using testing_support::RawDb;
using testing_support::TempDir;

const std::string kUrl = "sqlite:seating.db";

class SqlPluginTest : public ::testing::Test {
 protected:
  // A data folder that does not exist yet, as on a first start.
  std::filesystem::path data_dir() const { return temp_.path() / "data" / "io.github.sedorin"; }
  // A loaded scratch database with one table.
  void load_scratch(Host& host) {
    // This first load has to make the data folder and its missing parent before SQLite can create
    // t.db inside it.
    host.ok("load", {{"db", "sqlite:t.db"}});
    // Because id is INTEGER PRIMARY KEY, it is the rowid that execute's last insert id reports.
    // Because v has no declared type, each value keeps its own storage class, which typeof() then
    // shows.
    host.execute("sqlite:t.db", "CREATE TABLE t (id INTEGER PRIMARY KEY, v)");
  }

  TempDir temp_;
};

TEST_F(SqlPluginTest, UrlFormsReachTheRightFile) {
  Host host(data_dir());
  const std::filesystem::path absolute = temp_.path() / "elsewhere.db";
  // An absolute path has to be chosen first; a relative URL needs no choice.
  host.choose(absolute);
  host.ok("load", {{"db", "sqlite:" + absolute.string()}});
  EXPECT_TRUE(std::filesystem::exists(absolute));
  // A relative URL with a folder makes that folder under the data folder.
  host.ok("load", {{"db", "sqlite:sub/inner.db"}});
  EXPECT_TRUE(std::filesystem::exists(data_dir() / "sub" / "inner.db"));

  // A file that was there before keeps its journal mode; only a file the plugin creates gets WAL.
  const std::filesystem::path old_file = temp_.path() / "old.db";
  {
    // RawDb creates the file in SQLite's default "delete" journal mode, and the load has to keep
    // that mode.
    RawDb raw(old_file, /*create=*/true);
    raw.exec("CREATE TABLE t (x)");
  }
  const std::string old_url = "sqlite:" + old_file.string();
  host.choose(old_file);
  host.ok("load", {{"db", old_url}});
  EXPECT_EQ(host.select(old_url, "PRAGMA journal_mode"), json::parse(R"([{"journal_mode":"delete"}])"));

  // The first URL lacks the "sqlite:" prefix, and the second carries a mode other than ro. Both
  // are refused as bad arguments before any file is touched.
  for (const char* url : {"seating.db", "sqlite:x.db?mode=rwc"}) {
    IpcResponse response = host.call("load", {{"db", url}});
    EXPECT_EQ(response.status, 400) << url << ": " << response.body;
  }

  // Read-only never creates: a missing file fails with SQLite's text and leaves no file behind.
  const std::filesystem::path missing = temp_.path() / "missing.db";
  host.choose(missing);
  IpcResponse response = host.call("load", {{"db", "sqlite:" + missing.string() + "?mode=ro"}});
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(response.body, "unable to open database file");
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(SqlPluginTest, ReadOnlyUrlRefusesWritesButReads) {
  // The quote and the space in the file name have to survive the trip into the URL and back.
  const std::filesystem::path file = temp_.path() / "backup's copy.db";
  {
    // The writer's scope ends here, so its plugin closes the database before the read-only Host
    // opens the same file.
    Host writer(data_dir());
    writer.choose(file);
    const std::string url = "sqlite:" + file.string();
    writer.ok("load", {{"db", url}});
    writer.execute(url, "CREATE TABLE classes (id INTEGER PRIMARY KEY)");
  }
  Host host(data_dir());
  host.choose(file);
  const std::string url = "sqlite:" + file.string() + "?mode=ro";
  // The load answers with the URL exactly as it was given, "?mode=ro" included.
  EXPECT_EQ(host.ok("load", {{"db", url}}), url);
  EXPECT_EQ(host.select(url, "SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'classes'"),
            json::parse(R"([{"name":"classes"}])"));
  IpcResponse refused = host.call("execute", {{"db", url}, {"query", "INSERT INTO classes DEFAULT VALUES"}});
  EXPECT_EQ(refused.status, 500);
  EXPECT_EQ(refused.body, "attempt to write a readonly database");
}

// The settings page's backup and restore check, as the page sends them: VACUUM INTO on the shared
// connection (quotes doubled), then the copy opened read-only under a name of its own and closed
// by that name while the shared database stays open.
TEST_F(SqlPluginTest, ValuesBindByJsonType) {
  Host host(data_dir());
  load_scratch(host);
  struct Case {
    json value;
    json stored;
    const char* type;
  };
  // Each JSON value binds by its JSON type. Numbers bind as doubles, so typeof gives "real".
  // Booleans, arrays and objects bind as their JSON text, for example true as "true".
  const Case cases[] = {
      {nullptr, nullptr, "null"},
      {"座位 'x'", "座位 'x'", "text"},
      {"", "", "text"},
      {5, 5, "real"},  // numbers bind as doubles, whole ones too
      {2.5, 2.5, "real"},
      {-0.125, -0.125, "real"},
      {true, "true", "text"},
      {false, "false", "text"},
      {json::array({1, 2}), "[1,2]", "text"},
      {json{{"a", "甲"}}, R"({"a":"甲"})", "text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.dump());
    // Emptying the table each round means .at(0) reads only this case's row.
    host.execute("sqlite:t.db", "DELETE FROM t");
    host.execute("sqlite:t.db", "INSERT INTO t (v) VALUES ($1)", json::array({c.value}));
    json row = host.select("sqlite:t.db", "SELECT v, typeof(v) AS type FROM t").at(0);
    EXPECT_EQ(row["v"], c.stored);
    EXPECT_EQ(row["type"], c.type);
  }
  // An INTEGER column's affinity stores a whole double back as an integer.
  host.execute("sqlite:t.db", "CREATE TABLE typed (n INTEGER)");
  // 170 binds as the double 170.0. The INTEGER affinity stores it back as the integer 170.
  host.execute("sqlite:t.db", "INSERT INTO typed VALUES ($1)", json::array({170}));
  EXPECT_EQ(host.select("sqlite:t.db", "SELECT n, typeof(n) AS type FROM typed"),
            json::parse(R"([{"n":170,"type":"integer"}])"));
}

TEST_F(SqlPluginTest, RowsAreObjectsInColumnOrderWithSqliteTypes) {
  Host host(data_dir());
  load_scratch(host);
  // A raw call is used here so the test can check the exact body and content type, not just the
  // parsed rows.
  IpcResponse response = host.call(
      "select", {{"db", "sqlite:t.db"},
                 {"query",
                  "SELECT 1 AS z, 2.5 AS a, 'say \"hi\"\n\t' AS m, NULL AS n, x'00ff' AS b, 1e400 AS inf, "
                  "'班级' AS 名称"},
                 {"values", json::array()}});
  ASSERT_EQ(response.status, 200) << response.body;
  EXPECT_EQ(response.content_type, "application/json");
  // Keys keep column order (z before a), a blob becomes its byte values, and 1e400 overflows to
  // infinity, which JSON cannot hold, so it becomes null.
  EXPECT_EQ(response.body,
            R"([{"z":1,"a":2.5,"m":"say \"hi\"\n\t","n":null,"b":[0,255],"inf":null,"名称":"班级"}])");

  // TEXT is not checked by SQLite; broken UTF-8 must still give an answer that parses.
  json broken = host.select("sqlite:t.db", "SELECT CAST(x'41ff42c3' AS TEXT) AS s, CAST(x'01' AS TEXT) AS c");
  // The stray 0xff and the truncated 0xc3 each become U+FFFD, and the control byte 0x01 is
  // escaped.
  EXPECT_EQ(broken, json::parse(R"([{"s":"A\ufffdB\ufffd","c":"\u0001"}])"));
  // A select with no rows answers an empty array, not null.
  EXPECT_EQ(host.select("sqlite:t.db", "SELECT * FROM t"), json::array());
}

TEST_F(SqlPluginTest, NumberedParametersTakeTheirOwnValue) {
  Host host(data_dir());
  load_scratch(host);
  // $2 - $1 with values [10, 3] gives 3 - 10 = -7. Both values come back as doubles because
  // numbers bind as doubles.
  EXPECT_EQ(host.select("sqlite:t.db", "SELECT $2 - $1 AS d, $1 AS again", json::array({10, 3})),
            json::parse(R"([{"d":-7.0,"again":10.0}])"));
  // A bare ? takes the next number after the highest used so far, here ?1, so the query gives "a"
  // || "b" = "ab".
  EXPECT_EQ(host.select("sqlite:t.db", "SELECT ? || ?2 AS s", json::array({"a", "b"})),
            json::parse(R"([{"s":"ab"}])"));

  // Each of these is refused before it runs, so the table stays empty.
  struct Case {
    std::string query;
    json values;
    const char* error;
  };
  const Case cases[] = {
      {"INSERT INTO t (v) VALUES ($2)", json::array({1}), "uses parameter $2 but 1 value(s) were given"},
      {"INSERT INTO t (v) VALUES ($1)", json::array({1, 2}), "Value 2 of 2 has no parameter $2"},
      {"INSERT INTO t (v) VALUES ($1)", json::array(), "uses parameter $1 but 0 value(s) were given"},
      {"INSERT INTO t (v) VALUES (:v)", json::array({1}), "Parameter :v is not positional"},
      {"INSERT INTO t (v) VALUES (1); DROP TABLE t", json::array(), "more than one SQL statement"},
      {"INSERT INTO t (v) VALUES (1); garbage", json::array(), "more than one SQL statement"},
      {"  -- nothing here\n", json::array(), "no SQL statement"},
      {"INSERT INTO t (v) VALUES (1)\0; DROP TABLE t"s, json::array(), "NUL character"},
  };
  for (const Case& c : cases) {
    IpcResponse response =
        host.call("execute", {{"db", "sqlite:t.db"}, {"query", c.query}, {"values", c.values}});
    EXPECT_EQ(response.status, 400) << c.query;
    EXPECT_NE(response.body.find(c.error), std::string::npos) << c.query << ": " << response.body;
  }
  // A count of 0 shows that no refused statement ran even in part.
  EXPECT_EQ(host.select("sqlite:t.db", "SELECT count(*) AS n FROM t"), json::parse(R"([{"n":0}])"));
  // A trailing separator or comment is not a second statement.
  EXPECT_EQ(host.select("sqlite:t.db", "SELECT 1 AS one; ;\n-- done"), json::parse(R"([{"one":1}])"));
}

TEST_F(SqlPluginTest, ExecuteAnswersRowsAffectedAndLastInsertId) {
  Host host(data_dir());
  load_scratch(host);
  // The answer is [rows affected, last insert id]. Three rows get ids 1 to 3, so the answer is [3,
  // 3].
  EXPECT_EQ(host.execute("sqlite:t.db", "INSERT INTO t (v) VALUES ('a'), ('b'), ('c')"), json::array({3, 3}));
  // Ids 2 and 3 match id >= 2, so two rows change; no insert happened, so the last id stays 3.
  EXPECT_EQ(host.execute("sqlite:t.db", "UPDATE t SET v = 'x' WHERE id >= $1", json::array({2})),
            json::array({2, 3}));
  // Statements that change no rows report 0, not the count of the last UPDATE.
  EXPECT_EQ(host.execute("sqlite:t.db", "CREATE TABLE u (x)"), json::array({0, 3}));
  EXPECT_EQ(host.execute("sqlite:t.db", "PRAGMA foreign_keys = ON"), json::array({0, 3}));
  EXPECT_EQ(host.execute("sqlite:t.db", "DELETE FROM t WHERE id = 99"), json::array({0, 3}));
  // The new row gets the next rowid, 4, and its count replaces the earlier 0.
  EXPECT_EQ(host.execute("sqlite:t.db", "INSERT INTO t (v) VALUES ('d')"), json::array({1, 4}));
  // This call runs on the same connection as the insert, so last_insert_rowid() sees it.
  EXPECT_EQ(host.select("sqlite:t.db", "SELECT last_insert_rowid() AS id"), json::parse(R"([{"id":4}])"));
}

TEST_F(SqlPluginTest, ATransactionBegunInOneCallCoversTheNextCalls) {
  Host host(data_dir());
  load_scratch(host);
  // This second connection sees only what the plugin's connection has committed.
  RawDb outside(data_dir() / "t.db");
  const std::string count = "SELECT count(*) FROM t";

  // The transaction stays open on the URL's connection between calls.
  host.execute("sqlite:t.db", "BEGIN");
  host.execute("sqlite:t.db", "INSERT INTO t (v) VALUES ('a')");
  EXPECT_EQ(host.select("sqlite:t.db", "SELECT count(*) AS n FROM t"), json::parse(R"([{"n":1}])"));
  EXPECT_EQ(outside.dump(count), "0|\n");  // not committed yet
  host.execute("sqlite:t.db", "ROLLBACK");
  EXPECT_EQ(host.select("sqlite:t.db", "SELECT count(*) AS n FROM t"), json::parse(R"([{"n":0}])"));

  host.execute("sqlite:t.db", "BEGIN");
  host.execute("sqlite:t.db", "INSERT INTO t (v) VALUES ('b')");
  host.execute("sqlite:t.db", "COMMIT");
  // Only after COMMIT does the outside connection see the row.
  EXPECT_EQ(outside.dump(count), "1|\n");
}

// Calls on one URL come from several worker threads at once; without the serial queue they would
// share one SQLite connection unguarded (it is opened without SQLite's own mutex).
TEST_F(SqlPluginTest, ConcurrentCallsOnOneUrlAllSucceed) {
  Host host(data_dir());
  load_scratch(host);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  // Eight threads each do 40 inserts, with values t * 100 + i. These are 320 distinct values, from
  // 0 to 39, 100 to 139, and so on up to 739.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 40; ++i) {
        IpcResponse r = host.call(
            "execute",
            {{"db", "sqlite:t.db"}, {"query", "INSERT INTO t (v) VALUES ($1)"}, {"values", {t * 100 + i}}});
        IpcResponse s =
            host.call("select", {{"db", "sqlite:t.db"}, {"query", "SELECT count(*) AS n FROM t"}});
        if (r.status != 200 || s.status != 200) ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  // 320 distinct values means no insert was lost or applied twice under concurrent calls.
  EXPECT_EQ(host.select("sqlite:t.db", "SELECT count(DISTINCT v) AS n FROM t"),
            json::parse(R"([{"n":320}])"));
}

TEST_F(SqlPluginTest, BadArgumentsAreRefusedClearly) {
  Host host(data_dir());
  load_scratch(host);
  struct Case {
    const char* command;
    std::string body;
    const char* content_type;
    int status;
    const char* error;
  };
  // Every case is refused at the argument check with its own status and text. Only "is not loaded"
  // is a 404; the rest are 400.
  const Case cases[] = {
      {"select", "{not json", "application/json", 400, "Malformed JSON"},
      {"select", "[1]", "application/json", 400, "must be a JSON object"},
      {"select", R"({"query":"SELECT 1"})", "application/json", 400, "Missing argument `db`"},
      {"select", R"({"db":"sqlite:t.db"})", "application/json", 400, "Missing argument `query`"},
      {"execute", R"({"db":"sqlite:t.db","query":5})", "application/json", 400, "`query` must be a string"},
      {"execute", R"({"db":"sqlite:t.db","query":"SELECT 1","values":{"a":1}})", "application/json", 400,
       "`values` must be a list"},
      {"load", R"({"db":7})", "application/json", 400, "`db` must be a string"},
      {"close", R"({"db":true})", "application/json", 400, "`db` must be a string"},
      {"select", R"({"db":"sqlite:t.db","query":"SELECT 1"})", "application/octet-stream", 400,
       "content type"},
      {"select", R"({"db":"sqlite:never.db","query":"SELECT 1"})", "application/json", 404, "is not loaded"},
  };
  for (const Case& c : cases) {
    // send passes the body and content type unchanged, so malformed JSON and a wrong content type
    // reach the plugin as they are.
    IpcResponse response = host.send(std::string("plugin:sql|") + c.command, c.body, c.content_type);
    EXPECT_EQ(response.status, c.status) << c.body << ": " << response.body;
    EXPECT_NE(response.body.find(c.error), std::string::npos) << c.body << ": " << response.body;
  }
  // The table is still empty, so none of the refused calls ran a statement.
  EXPECT_EQ(host.select("sqlite:t.db", "SELECT count(*) AS n FROM t"), json::parse(R"([{"n":0}])"));
}

}  // namespace
}  // namespace sedorin
