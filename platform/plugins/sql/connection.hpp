#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "acl/admitted_path.hpp"
#include "core/result.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace sedorin {

// What `execute` answers: the rows the statement changed and the connection's last insert rowid.
struct ExecuteOutcome {
  int64_t rows_affected = 0;
  int64_t last_insert_id = 0;
};

// Judges the file that a `VACUUM INTO` is about to write: the admitted file, or an error that refuses
// the statement.
using CopyTargetCheck = std::function<Result<AdmittedPath>(std::string_view path)>;

struct ConnectionOptions {
  bool read_only = false;
  // The file is empty (new, or left empty by an open that failed): it is switched to write-ahead
  // logging.
  bool new_file = false;
  CopyTargetCheck copy_target;
  // Once set, a statement that runs (or starts) stops soon with "interrupted": the program is ending.
  std::shared_ptr<const std::atomic<bool>> stop;
};

// One SQLite connection with the settings every database of the plugin shares. Not thread-safe:
// the plugin lets one call at a time through (SerialQueue). Each call runs exactly one statement;
// its values fill $1, $2, … by JSON type (null, text, number as a double, anything else as its
// JSON text). SQLite's error text is passed on unchanged so the page can recognise it.
//
// A statement reaches no file but this database and the copy a `VACUUM INTO` writes: ATTACH and
// DETACH are refused, and the copy's target must be a plain path (no URI) that `copy_target` admits,
// where no symlink or special file stands.
//
// SQLite is handed names that no link can redirect (descriptor_path): the database beneath its
// folder's descriptor, which the connection keeps open for its life, since SQLite names the journal,
// write-ahead log and shared-memory index after it and opens them whenever it needs them; and a
// `VACUUM INTO` copy beneath its own folder's descriptor. SQLite keeps one shared-memory index per
// file for all its connections, named after the first one's path, so every connection to one file
// must share one folder descriptor (the plugin hands them the same `file`).
class Connection {
 public:
  // Opens `file` with foreign keys on and a 5 s busy timeout. The caller has checked what stands at
  // the name: SQLite would follow no symlink there, but it would wait on a FIFO for ever.
  [[nodiscard]] static Result<std::unique_ptr<Connection>> open(std::shared_ptr<const AdmittedPath> file,
                                                                ConnectionOptions options);

  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  [[nodiscard]] Result<ExecuteOutcome> execute(std::string_view sql, const nlohmann::json& values);

  // The rows as a JSON array of objects keyed by column name, in column order.
  [[nodiscard]] Result<std::string> select(std::string_view sql, const nlohmann::json& values);

  [[nodiscard]] sqlite3* handle() const { return db_; }
  // The database file: its folder's descriptor and its name there.
  [[nodiscard]] const AdmittedPath& file() const { return *file_; }

  // Stops the statement that runs now, from any thread: it fails with "interrupted" and its changes
  // roll back. The caller keeps the connection alive meanwhile.
  void interrupt();

 private:
  Connection(sqlite3* db, std::shared_ptr<const AdmittedPath> file, ConnectionOptions options)
      : db_(db), file_(std::move(file)), options_(std::move(options)) {}

  // SQLite's authorizer: refuses ATTACH and DETACH written in a statement, and takes note of the
  // target of the ATTACH that a running `VACUUM INTO` makes for its copy, refusing it for now.
  static int authorize(void* self, int action, const char* file, const char*, const char*, const char*);
  // SQLite's progress handler: non-zero stops the statement.
  static int progress(void* self);
  // Steps the statement once, with the authorizer told that it runs.
  int step(sqlite3_stmt* stmt);
  // Runs `statement` to its end, giving each row to `row`. A `VACUUM INTO` whose target was noted is
  // run again as a copy to the admitted target, named through its folder's descriptor.
  [[nodiscard]] Status run(sqlite3_stmt* stmt, const std::function<void(sqlite3_stmt*)>& row);
  [[nodiscard]] Status copy_to_admitted_target(const std::string& target);
  // The error of the last failed call: the authorizer's reason when it refused, else SQLite's text.
  [[nodiscard]] Error failure() const;

  sqlite3* db_;
  // Its folder's descriptor stays open until SQLite has closed the connection.
  std::shared_ptr<const AdmittedPath> file_;
  ConnectionOptions options_;
  std::atomic<bool> interrupted_ = false;  // interrupt() was called
  bool stepping_ = false;
  std::string refusal_;                       // why the authorizer refused during the current call
  std::optional<std::string> copy_target_;    // what a `VACUUM INTO` of the current call asked to write
  std::optional<std::string> admitted_copy_;  // the descriptor name its copy may attach
};

}  // namespace sedorin
