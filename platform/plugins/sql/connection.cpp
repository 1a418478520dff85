#include "sql/connection.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <charconv>
#include <climits>
#include <vector>

#include "sql/descriptor_vfs.hpp"
#include "sql/json_text.hpp"
#include "sql/statement.hpp"

namespace sedorin {

namespace {

constexpr int kBusyTimeoutMs = 5000;
// How many virtual machine steps pass between two looks at the stop flag: often enough to stop an
// endless query at once, rarely enough to cost nothing measurable.
constexpr int kProgressSteps = 1000;

Error bad_request(std::string message) {
  return make_error(ErrorCategory::kBadRequest, std::move(message));
}

// "$3" or "?3" → 3; any other name → 0.
size_t positional_index(std::string_view name) {
  if (name.size() < 2 || (name[0] != '$' && name[0] != '?')) return 0;
  size_t index = 0;
  const auto digits = name.substr(1);
  const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  if (result.ec != std::errc() || result.ptr != digits.data() + digits.size()) return 0;
  return index;
}

Status bind_value(Statement& statement, int slot, const nlohmann::json& value) {
  if (value.is_null()) return statement.bind_null(slot);
  // The values outlive the statement's run, so SQLite need not copy them.
  if (value.is_string()) return statement.bind_text(slot, value.get_ref<const std::string&>());
  if (value.is_number()) return statement.bind(slot, value.get<double>());
  return statement.bind_text_copy(slot, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// Fills the statement's parameters from `values`. $N takes the N-th value wherever it appears, so
// "… $2 … $1" binds as written; "?" and "?N" take values by position as SQLite counts them. Every
// parameter needs a value and every value a parameter: a mismatch is a caller's mistake that
// would otherwise run with NULLs or silently drop a value.
Status bind_values(Statement& statement, const nlohmann::json& values) {
  sqlite3_stmt* stmt = statement.get();
  const int slots = sqlite3_bind_parameter_count(stmt);
  std::vector<bool> used(values.size(), false);
  for (int slot = 1; slot <= slots; ++slot) {
    size_t index = static_cast<size_t>(slot);
    if (const char* name = sqlite3_bind_parameter_name(stmt, slot)) {
      index = positional_index(name);
      if (index == 0) {
        return bad_request("Parameter " + std::string(name) + " is not positional; use $1, $2, …");
      }
    }
    if (index > values.size()) {
      return bad_request("The statement uses parameter $" + std::to_string(index) + " but " +
                         std::to_string(values.size()) + " value(s) were given");
    }
    if (Status bound = bind_value(statement, slot, values[index - 1]); !bound) return bound;
    used[index - 1] = true;
  }
  for (size_t i = 0; i < used.size(); ++i) {
    if (!used[i]) {
      return bad_request("Value " + std::to_string(i + 1) + " of " + std::to_string(values.size()) +
                         " has no parameter $" + std::to_string(i + 1) + " in the statement");
    }
  }
  return ok_status();
}

Result<Statement> prepare_bound(sqlite3* db, std::string_view sql, const nlohmann::json& values) {
  Result<Statement> statement = Statement::prepare_single(db, sql);
  if (!statement) return statement;
  if (Status bound = bind_values(statement.value(), values); !bound) return bound.error();
  return statement;
}

void append_column(std::string& out, sqlite3_stmt* stmt, int column) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
      append_json_number(out, static_cast<int64_t>(sqlite3_column_int64(stmt, column)));
      break;
    case SQLITE_FLOAT:
      append_json_number(out, sqlite3_column_double(stmt, column));
      break;
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
      append_json_string(out,
                         std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(stmt, column))));
      break;
    }
    case SQLITE_BLOB: {
      // Bytes travel as a list of numbers, the form the bridge uses for byte arrays in JSON.
      const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, column));
      const int size = sqlite3_column_bytes(stmt, column);
      out += '[';
      for (int i = 0; i < size; ++i) {
        if (i > 0) out += ',';
        append_json_number(out, static_cast<int64_t>(bytes[i]));
      }
      out += ']';
      break;
    }
    default:
      out += "null";
  }
}

Status exec_plain(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
    return make_error(ErrorCategory::kFailed, sqlite3_errmsg(db));
  }
  return ok_status();
}

}  // namespace

Result<std::unique_ptr<Connection>> Connection::open(std::shared_ptr<const AdmittedPath> file,
                                                     ConnectionOptions options) {
  const std::string name = descriptor_path(*file);
  const bool read_only = options.read_only;
  const bool new_file = options.new_file;
  // Calls on one connection are serialised by the plugin, so SQLite's own mutex is not needed.
  const int flags = (read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                    SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(name.c_str(), &db, flags, descriptor_vfs());
  std::unique_ptr<Connection> connection(new Connection(db, std::move(file), std::move(options)));
  if (rc != SQLITE_OK) {
    return make_error(ErrorCategory::kFailed, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  sqlite3_set_authorizer(db, &Connection::authorize, connection.get());
  sqlite3_progress_handler(db, kProgressSteps, &Connection::progress, connection.get());
  if (Status s = exec_plain(db, "PRAGMA foreign_keys = ON"); !s) return s.error();
  if (new_file) {
    if (Status s = exec_plain(db, "PRAGMA journal_mode = WAL"); !s) return s.error();
  }
  return connection;
}

Connection::~Connection() {
  if (interrupted_.load()) {
    // SQLite keeps an interruption pending until the next statement starts, and the checkpoint that
    // closing runs gives up on one, leaving the write-ahead log behind.
    sqlite3_progress_handler(db_, 0, nullptr, nullptr);
    (void)exec_plain(db_, "SELECT 1");
  }
  // Every statement is finalised by its call, so this closes at once; an open transaction rolls back.
  sqlite3_close_v2(db_);
}

int Connection::authorize(void* self, int action, const char* file, const char*, const char*, const char*) {
  auto& connection = *static_cast<Connection*>(self);
  if (action != SQLITE_ATTACH && action != SQLITE_DETACH) return SQLITE_OK;
  // ATTACH and DETACH written in a statement are judged while it is prepared, before it runs.
  if (!connection.stepping_) {
    connection.refusal_ = std::string(action == SQLITE_ATTACH ? "ATTACH" : "DETACH") +
                          " is not allowed: each call works on the one database it names";
    return SQLITE_DENY;
  }
  if (action == SQLITE_DETACH) return SQLITE_OK;
  // While a statement runs, only `VACUUM INTO` attaches: the file it is about to write its copy to.
  // SQLite would open that name as written, following any symlink on the way, so the copy is made
  // again by a statement of our own that names the admitted file through its folder's descriptor.
  const std::string target = file ? file : "";
  if (connection.admitted_copy_ && target == *connection.admitted_copy_) return SQLITE_OK;
  connection.copy_target_ = target;
  return SQLITE_DENY;
}

int Connection::progress(void* self) {
  const auto& stop = static_cast<Connection*>(self)->options_.stop;
  return stop && stop->load(std::memory_order_relaxed) ? 1 : 0;
}

void Connection::interrupt() {
  interrupted_.store(true);
  sqlite3_interrupt(db_);
}

int Connection::step(sqlite3_stmt* stmt) {
  stepping_ = true;
  const int rc = sqlite3_step(stmt);
  stepping_ = false;
  return rc;
}

Status Connection::run(sqlite3_stmt* stmt, const std::function<void(sqlite3_stmt*)>& row) {
  copy_target_.reset();
  int rc = SQLITE_ROW;
  while ((rc = step(stmt)) == SQLITE_ROW) {
    if (row) row(stmt);
  }
  if (rc == SQLITE_DONE) return ok_status();
  if (!copy_target_ || !refusal_.empty()) return failure();
  const std::string target = std::move(*copy_target_);
  copy_target_.reset();
  sqlite3_reset(stmt);
  return copy_to_admitted_target(target);
}

Status Connection::copy_to_admitted_target(const std::string& target) {
  const auto refuse = [](std::string why) { return make_error(ErrorCategory::kDenied, std::move(why)); };
  if (target.substr(0, 5) == "file:") return refuse("VACUUM INTO takes a plain path, not a URI");
  Result<AdmittedPath> admitted =
      options_.copy_target
          ? options_.copy_target(target)
          : Result<AdmittedPath>(make_error(ErrorCategory::kDenied, "no file may be written"));
  if (!admitted) return refuse("VACUUM INTO cannot write there: " + admitted.error().message);
  // The copy goes to a new or an empty file: a symlink at the name could lead anywhere, and a FIFO or a
  // device would take the copy (or wait for ever).
  struct stat standing {};
  if (::fstatat(admitted.value().folder(), admitted.value().name().c_str(), &standing, AT_SYMLINK_NOFOLLOW) ==
      0) {
    if (S_ISLNK(standing.st_mode)) {
      return refuse("VACUUM INTO cannot write there: " + target + " is a symbolic link");
    }
    if (!S_ISREG(standing.st_mode)) {
      return refuse("VACUUM INTO cannot write there: " + target + " is not a regular file");
    }
  }
  // Only the main database can be copied: ATTACH is refused, and SQLite skips a VACUUM of temp.
  Result<Statement> copy = Statement::prepare_single(db_, "VACUUM main INTO ?1");
  if (!copy) return copy.error();
  const std::string name = descriptor_path(admitted.value());
  if (Status bound = copy.value().bind_text(1, name); !bound) return bound;
  admitted_copy_ = name;
  int rc = SQLITE_ROW;
  while (rc == SQLITE_ROW) rc = step(copy.value().get());
  admitted_copy_.reset();
  if (rc != SQLITE_DONE) return failure();
  return ok_status();
}

Error Connection::failure() const {
  if (!refusal_.empty()) return make_error(ErrorCategory::kDenied, refusal_);
  return make_error(ErrorCategory::kFailed, sqlite3_errmsg(db_));
}

Result<ExecuteOutcome> Connection::execute(std::string_view sql, const nlohmann::json& values) {
  refusal_.clear();
  Result<Statement> statement = prepare_bound(db_, sql, values);
  if (!statement) return refusal_.empty() ? statement.error() : failure();
  const sqlite3_int64 changes_before = sqlite3_total_changes64(db_);
  if (Status ran = run(statement.value().get(), nullptr); !ran) return ran.error();
  // sqlite3_changes() keeps the count of the last INSERT/UPDATE/DELETE, so after any other
  // statement it would report a stale number; only trust it when this statement changed rows.
  const bool changed = sqlite3_total_changes64(db_) != changes_before;
  return ExecuteOutcome{changed ? static_cast<int64_t>(sqlite3_changes64(db_)) : 0,
                        static_cast<int64_t>(sqlite3_last_insert_rowid(db_))};
}

Result<std::string> Connection::select(std::string_view sql, const nlohmann::json& values) {
  refusal_.clear();
  Result<Statement> prepared = prepare_bound(db_, sql, values);
  if (!prepared) return refusal_.empty() ? prepared.error() : failure();
  sqlite3_stmt* stmt = prepared.value().get();

  const int columns = sqlite3_column_count(stmt);
  std::vector<std::string> keys(static_cast<size_t>(columns));
  for (int c = 0; c < columns; ++c) {
    const char* name = sqlite3_column_name(stmt, c);
    append_json_string(keys[static_cast<size_t>(c)], name ? name : "");
    keys[static_cast<size_t>(c)] += ':';
  }

  std::string out = "[";
  bool first = true;
  Status ran = run(stmt, [&](sqlite3_stmt* row) {
    if (!first) out += ',';
    first = false;
    out += '{';
    for (int c = 0; c < columns; ++c) {
      if (c > 0) out += ',';
      out += keys[static_cast<size_t>(c)];
      append_column(out, row, c);
    }
    out += '}';
  });
  if (!ran) return ran.error();
  out += ']';
  return out;
}

}  // namespace sedorin
