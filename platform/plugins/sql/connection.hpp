#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "sql/database_url.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace sedorin {

// What `execute` answers: the rows the statement changed and the connection's last insert rowid.
struct ExecuteOutcome {
  int64_t rows_affected = 0;
  int64_t last_insert_id = 0;
};

// Judges the file that a `VACUUM INTO` is about to write; an error refuses the statement.
using CopyTargetCheck = std::function<Status(std::string_view path)>;

// One SQLite connection with the settings every database of the plugin shares. Not thread-safe:
// the plugin lets one call at a time through (SerialQueue). Each call runs exactly one statement;
// its values fill $1, $2, … by JSON type (null, text, number as a double, anything else as its
// JSON text). SQLite's error text is passed on unchanged so the page can recognise it.
//
// A statement reaches no file but this database and the copy a `VACUUM INTO` writes: ATTACH and
// DETACH are refused, and the copy's target must be a plain path (no URI) that `copy_target` admits.
class Connection {
 public:
  // Opens the file with foreign keys on and a 5 s busy timeout. A relative URL's folder is created
  // when missing, and a file that this call creates is switched to write-ahead logging.
  [[nodiscard]] static Result<std::unique_ptr<Connection>> open(const DatabaseLocation& location,
                                                                CopyTargetCheck copy_target);

  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  [[nodiscard]] Result<ExecuteOutcome> execute(std::string_view sql, const nlohmann::json& values);

  // The rows as a JSON array of objects keyed by column name, in column order.
  [[nodiscard]] Result<std::string> select(std::string_view sql, const nlohmann::json& values);

  [[nodiscard]] sqlite3* handle() const { return db_; }

 private:
  Connection(sqlite3* db, CopyTargetCheck copy_target) : db_(db), copy_target_(std::move(copy_target)) {}

  // SQLite's authorizer: refuses ATTACH and DETACH written in a statement, and judges the target of
  // the ATTACH that a running `VACUUM INTO` makes for its copy.
  static int authorize(void* self, int action, const char* file, const char*, const char*, const char*);
  // Steps the statement once, with the authorizer told that it runs.
  int step(sqlite3_stmt* stmt);
  // The error of the last failed call: the authorizer's reason when it refused, else SQLite's text.
  [[nodiscard]] Error failure() const;

  sqlite3* db_;
  CopyTargetCheck copy_target_;
  bool stepping_ = false;
  std::string refusal_;  // why the authorizer refused during the current call
};

}  // namespace sedorin
