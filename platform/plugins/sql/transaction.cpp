/*
 * Guards a SQLite transaction. begin runs BEGIN IMMEDIATE and returns a guard that holds the
 * connection. commit and rollback end the transaction and clear that pointer, and the destructor
 * rolls back whatever is still open. A cleared pointer marks an ended transaction, so a second end
 * is refused and a moved-from guard does nothing.
 */
#include "sql/transaction.hpp"

#include <sqlite3.h>

#include <utility>

namespace sedorin {
namespace {

Status exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
    return make_error(ErrorCategory::kFailed, sqlite3_errmsg(db));
  }
  return ok_status();
}

Error ended() {
  return make_error(ErrorCategory::kFailed, "The transaction has already been committed or rolled back");
}

}  // namespace

Result<Transaction> Transaction::begin(sqlite3* db) {
  if (Status begun = exec(db, "BEGIN IMMEDIATE"); !begun) return begun.error();
  return Transaction(db);
}

Transaction::Transaction(Transaction&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Transaction::~Transaction() {
  // SQLite may have rolled back by itself after some errors; then there is nothing left to undo.
  if (db_ != nullptr) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

Status Transaction::commit() {
  if (db_ == nullptr) return ended();
  if (Status committed = exec(db_, "COMMIT"); !committed) return committed;
  db_ = nullptr;
  return ok_status();
}

Status Transaction::rollback() {
  if (db_ == nullptr) return ended();
  // Cleared before ROLLBACK runs, so even a failed rollback counts as ended.
  sqlite3* db = std::exchange(db_, nullptr);
  return exec(db, "ROLLBACK");
}

}  // namespace sedorin
