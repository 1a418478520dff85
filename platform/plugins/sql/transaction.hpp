#pragma once

#include "core/result.hpp"

struct sqlite3;

namespace sedorin {

// A transaction on one connection that rolls back when it goes out of scope unless it was committed,
// so that no early return can leave a half-done change open.
class Transaction {
 public:
  // Begins with BEGIN IMMEDIATE: the write lock is taken at once, not at the first write.
  [[nodiscard]] static Result<Transaction> begin(sqlite3* db);

  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  // Commits. A failed commit leaves the transaction open, and the guard still rolls it back. Refused
  // once the transaction has ended.
  [[nodiscard]] Status commit();
  // Rolls back now. Refused once the transaction has ended.
  [[nodiscard]] Status rollback();

 private:
  explicit Transaction(sqlite3* db) : db_(db) {}
  sqlite3* db_;  // nullptr once the transaction has ended
};

}  // namespace sedorin
