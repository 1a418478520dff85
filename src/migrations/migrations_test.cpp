/*
 * Checks the seating migration texts in two ways. The first pins each text's version, description,
 * kind, byte size, newline count, line endings and SHA-384 digest, matched by position. The second
 * runs every text on an in-memory SQLite database and probes the schema that results. SchemaTest
 * opens that database in SetUp, turns foreign keys on, then applies the list in order. Its helpers
 * turn outcomes into plain values: run gives SQLite's error text and scalar gives one integer, so
 * each test states what it expects as strings and counts.
 */
#include "migrations/migrations.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "support/digest.hpp"

namespace sedorin {
namespace {

using testing_support::sha384_hex;

// Existing databases record these digests; a change here means every such file stops opening.
TEST(SeatingMigrations, TextsArePinnedBySizeAndDigest) {
  // Expected values for one list entry, compared by index, so the order of the list is pinned as
  // well as its contents.
  struct Pinned {
    int64_t version;
    const char* description;
    size_t bytes;
    long lines;
    const char* sha384;
  };
  const Pinned pinned[] = {
      {1, "create_initial_tables", 3633, 73,
       "41f3087cf2851a2e5ed9b4e3331b1280a80f92e48941e5347bf565839f500f20d48036ee8589ed955d173a02a760d78f"},
      {2, "rule_config_isolated_ids", 176, 2,
       "57f5c2895b610fff74d205341138f6dec6f7717e598eee53bd3b3f46ce74d45fa17cda0fb0eafd1c3665e9785663d23a"},
  };
  const auto& list = seating_migrations();
  // Asserting the count first stops the loop from indexing past the pinned array when a migration
  // is added or removed.
  ASSERT_EQ(list.size(), std::size(pinned));
  for (size_t i = 0; i < list.size(); ++i) {
    SCOPED_TRACE(list[i].description);
    EXPECT_EQ(list[i].version, pinned[i].version);
    EXPECT_EQ(list[i].description, pinned[i].description);
    EXPECT_EQ(list[i].kind, MigrationKind::kUp);
    EXPECT_EQ(list[i].sql.size(), pinned[i].bytes);
    // Counting '\n' gives the line count only because each text must end in exactly one newline,
    // checked just below; a 73-line text holds 73 newline characters.
    EXPECT_EQ(std::count(list[i].sql.begin(), list[i].sql.end(), '\n'), pinned[i].lines);
    EXPECT_EQ(list[i].sql.find('\r'), std::string::npos);
    EXPECT_EQ(list[i].sql.back(), '\n');
    // The last two characters must not both be newlines, so together with the check above a
    // trailing blank line is refused.
    EXPECT_NE(list[i].sql.substr(list[i].sql.size() - 2), "\n\n");
    EXPECT_EQ(sha384_hex(list[i].sql), pinned[i].sha384);
  }
  EXPECT_EQ(kSeatingDbUrl, "sqlite:seating.db");
}

// Runs the texts on a fresh in-memory database, the way the plugin does, to check what they build.
class SchemaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    // SQLite leaves foreign keys off on each new connection. They are enabled before any text
    // runs, as the plugin does, so that the FOREIGN KEY case and the cascading deletes below
    // actually fire.
    ASSERT_EQ(run("PRAGMA foreign_keys = ON"), "");
    // Stops at the first text that fails and names it by its description.
    for (const Migration& m : seating_migrations()) ASSERT_EQ(run(m.sql), "") << m.description;
  }
  void TearDown() override { sqlite3_close(db_); }

  // The error text, or "" on success.
  std::string run(const std::string& sql) {
    char* error = nullptr;
    // sqlite3_exec runs every statement in the string in turn, so one call can apply a whole
    // multi-statement migration or a batch of inserts.
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK) return "";
    // The error pointer can be null even on failure. The fallback text keeps a failure from
    // reading as the empty success string.
    std::string text = error ? error : "error";
    sqlite3_free(error);
    return text;
  }
  long long scalar(const std::string& sql) {
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
    // -1 means no row came back. A count(*) or max() query always yields one row, so -1 here
    // points to a failed prepare or step.
    long long value = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
    sqlite3_finalize(stmt);
    return value;
  }

  sqlite3* db_ = nullptr;
};

TEST_F(SchemaTest, ConstraintsAcceptAndRefuseAsDeclared) {
  // Classes get ids 1 and 2 and students ids 1 to 3, which the cases below refer to. Class 2's
  // single row and 15 columns are accepted, while the cases refuse 0 rows and 16 columns.
  ASSERT_EQ(run("INSERT INTO classes (name, row_count, col_count) VALUES ('一班', 6, 8), ('二班', 1, 15);"
                "INSERT INTO students (class_id, student_no, name, gender) VALUES"
                " (1, '001', '甲', 'male'), (1, '002', '乙', 'female'), (2, '001', '丙', 'female');"),
            "");
  struct Case {
    const char* sql;
    const char* error;  // a part of SQLite's text, or "" when the statement must succeed
  };
  // The cases run in order on shared rows. The second exclusion and the second rule config repeat
  // an insert that just succeeded, so they hit UNIQUE. Student number '1' is accepted beside '001'
  // because the numbers compare as text.
  const Case cases[] = {
      {"INSERT INTO classes (name, row_count, col_count) VALUES ('x', 0, 5)", "CHECK constraint failed"},
      {"INSERT INTO classes (name, row_count, col_count) VALUES ('x', 5, 16)", "CHECK constraint failed"},
      {"INSERT INTO classes (name, row_count, col_count, layout_mode) VALUES ('x', 5, 5, 'ring')",
       "CHECK constraint failed"},
      {"INSERT INTO classes (name, row_count, col_count, podium_side) VALUES ('x', 5, 5, 'middle')",
       "CHECK constraint failed"},
      {"INSERT INTO students (class_id, student_no, name, gender) VALUES (1, '003', 'x', 'other')",
       "CHECK constraint failed"},
      {"INSERT INTO students (class_id, student_no, name, gender) VALUES (1, '001', 'x', 'male')",
       "UNIQUE constraint failed: students.class_id, students.student_no"},
      {"INSERT INTO students (class_id, student_no, name, gender) VALUES (1, '1', 'x', 'male')", ""},
      {"INSERT INTO students (class_id, student_no, name, gender) VALUES (9, '1', 'x', 'male')",
       "FOREIGN KEY constraint failed"},
      {"INSERT INTO exclusions (class_id, student_a_id, student_b_id) VALUES (1, 1, 1)",
       "CHECK constraint failed"},
      {"INSERT INTO exclusions (class_id, student_a_id, student_b_id) VALUES (1, 1, 2)", ""},
      {"INSERT INTO exclusions (class_id, student_a_id, student_b_id) VALUES (1, 1, 2)",
       "UNIQUE constraint failed"},
      {"INSERT INTO seating_rule_configs (class_id) VALUES (1)", ""},
      {"INSERT INTO seating_rule_configs (class_id) VALUES (1)",
       "UNIQUE constraint failed: seating_rule_configs.class_id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    std::string error = run(c.sql);
    if (*c.error == '\0') {
      EXPECT_EQ(error, "");
    } else {
      // This is a substring match because SQLite may append table and column names to the
      // constraint text.
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
  // The rule config was inserted with only class_id, so its isolated_ids value comes from the
  // column default.
  EXPECT_EQ(scalar("SELECT count(*) FROM seating_rule_configs WHERE isolated_ids = '[]'"), 1);
}

TEST_F(SchemaTest, DeletingAClassCascadesAndIdsAreNeverReused) {
  // Class 2 gets one row in every dependent table before it is deleted. A new class is then
  // inserted to show which id it receives.
  ASSERT_EQ(
      run("INSERT INTO classes (name, row_count, col_count) VALUES ('a', 2, 2), ('b', 2, 2);"
          "INSERT INTO students (class_id, student_no, name, gender) VALUES"
          " (2, '1', 'x', 'male'), (2, '2', 'y', 'male');"
          "INSERT INTO exclusions (class_id, student_a_id, student_b_id) VALUES (2, 1, 2);"
          "INSERT INTO seating_rule_configs (class_id) VALUES (2);"
          "INSERT INTO seating_records (class_id, name, rules_snapshot, seats) VALUES (2, 'r', '{}', '[]');"
          "DELETE FROM classes WHERE id = 2;"
          "INSERT INTO classes (name, row_count, col_count) VALUES ('c', 2, 2);"),
      "");
  for (const char* table : {"students", "exclusions", "seating_rule_configs", "seating_records"}) {
    EXPECT_EQ(scalar(std::string("SELECT count(*) FROM ") + table), 0) << table;
  }
  // The new class gets id 3, not the freed id 2, so a deleted class's id is never handed out
  // again.
  EXPECT_EQ(scalar("SELECT max(id) FROM classes"), 3);
}

TEST_F(SchemaTest, RerunningTheTextsShowsWhyTheyAreRecorded) {
  const auto& list = seating_migrations();
  EXPECT_EQ(run(list[0].sql), "");  // every statement says IF NOT EXISTS
  // Migration 2's added column cannot be added twice. Its text therefore fails on a second run,
  // and this is why applied versions must be recorded rather than simply rerun.
  EXPECT_EQ(run(list[1].sql), "duplicate column name: isolated_ids");
  // Running the first text again left exactly three idx_ indexes, so it added none.
  EXPECT_EQ(scalar("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'"), 3);
}

}  // namespace
}  // namespace sedorin
