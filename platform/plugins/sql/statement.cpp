/*
 * Wraps SQLite prepared statements. prepare_single checks the query text, prepares its first
 * statement and refuses any second one. The bind methods attach values to parameter slots, and
 * step moves to the next row. Every SQLite code other than success becomes an error Status. The
 * handle is owned by a unique_ptr whose deleter finalises it.
 */
#include "sql/statement.hpp"

#include <sqlite3.h>

#include <climits>

namespace sedorin {
namespace {

// Turns a sqlite3_bind_* code into a Status, using SQLite's fixed description of the code.
Status bound(int rc) {
  if (rc != SQLITE_OK) return make_error(ErrorCategory::kFailed, sqlite3_errstr(rc));
  return ok_status();
}

}  // namespace

void Statement::Finalize::operator()(sqlite3_stmt* stmt) const {
  sqlite3_finalize(stmt);
}

Result<Statement> Statement::prepare_single(sqlite3* db, std::string_view sql) {
  // The length goes to sqlite3_prepare_v2 as an int, so a query of INT_MAX bytes or more could not
  // be passed.
  if (sql.size() >= static_cast<size_t>(INT_MAX)) {
    return make_error(ErrorCategory::kBadRequest, "The query is too long");
  }
  // SQLite reads a query only up to a NUL, so anything after one would be dropped unseen.
  if (sql.find('\0') != std::string_view::npos) {
    return make_error(ErrorCategory::kBadRequest, "The query holds a NUL character");
  }
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, &tail) != SQLITE_OK) {
    return make_error(ErrorCategory::kFailed, sqlite3_errmsg(db));
  }
  // Wrapped at once, so every later error return finalises the prepared handle.
  Statement statement(raw);
  // SQLite prepares an empty or comment-only query without error, but gives no statement.
  if (raw == nullptr) return make_error(ErrorCategory::kBadRequest, "The query holds no SQL statement");

  // tail points just past the first statement inside sql, so its offset gives the rest: "SELECT 1;
  // SELECT 2" leaves " SELECT 2".
  std::string_view rest = sql.substr(static_cast<size_t>(tail - sql.data()));
  // Whitespace and semicolons alone after the first statement are accepted, as in "SELECT 1;;\n".
  const size_t text = rest.find_first_not_of(" \t\r\n\f\v;");
  if (text == std::string_view::npos) return statement;
  // Only comments may follow; preparing them yields no statement.
  sqlite3_stmt* next = nullptr;
  const int rc = sqlite3_prepare_v2(db, rest.data(), static_cast<int>(rest.size()), &next, nullptr);
  // A failed prepare also counts as another statement, so unparsable trailing text is refused
  // rather than ignored.
  const bool another = rc != SQLITE_OK || next != nullptr;
  // next was prepared only to see whether it exists; finalising a null handle does nothing.
  sqlite3_finalize(next);
  if (another) {
    return make_error(ErrorCategory::kBadRequest,
                      "The query holds more than one SQL statement; send one per call");
  }
  return statement;
}

Status Statement::bind_null(int slot) {
  return bound(sqlite3_bind_null(get(), slot));
}

Status Statement::bind(int slot, std::int64_t value) {
  return bound(sqlite3_bind_int64(get(), slot, value));
}

Status Statement::bind(int slot, double value) {
  return bound(sqlite3_bind_double(get(), slot, value));
}

Status Statement::bind_text(int slot, std::string_view text) {
  return bound(sqlite3_bind_text64(get(), slot, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8));
}

Status Statement::bind_text_copy(int slot, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's buffer may go at
  // once.
  return bound(sqlite3_bind_text64(get(), slot, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Status Statement::bind_blob(int slot, std::string_view bytes) {
  return bound(sqlite3_bind_blob64(get(), slot, bytes.data(), bytes.size(), SQLITE_STATIC));
}

Result<bool> Statement::step() {
  const int rc = sqlite3_step(get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Any other code, such as SQLITE_BUSY, is reported with the connection's latest message, found
  // from the statement.
  return make_error(ErrorCategory::kFailed, sqlite3_errmsg(sqlite3_db_handle(get())));
}

}  // namespace sedorin
