#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "database_url.hpp"
#include "result.hpp"

struct sqlite3;

namespace sedorin {

// What `execute` answers: the rows the statement changed and the connection's last insert rowid.
struct ExecuteOutcome {
  int64_t rows_affected = 0;
  int64_t last_insert_id = 0;
};

// One SQLite connection with the settings every database of the plugin shares. Not thread-safe:
// the plugin lets one call at a time through (SerialQueue). Each call runs exactly one statement;
// its values fill $1, $2, … by JSON type (null, text, number as a double, anything else as its
// JSON text). SQLite's error text is passed on unchanged so the page can recognise it.
class Connection {
 public:
  // Opens the file with foreign keys on and a 5 s busy timeout. A relative URL's folder is created
  // when missing, and a file that this call creates is switched to write-ahead logging.
  [[nodiscard]] static Result<std::unique_ptr<Connection>> open(const DatabaseLocation& location);

  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  [[nodiscard]] Result<ExecuteOutcome> execute(std::string_view sql, const nlohmann::json& values);

  // The rows as a JSON array of objects keyed by column name, in column order.
  [[nodiscard]] Result<std::string> select(std::string_view sql, const nlohmann::json& values);

  [[nodiscard]] sqlite3* handle() const { return db_; }

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_;
};

}  // namespace sedorin
