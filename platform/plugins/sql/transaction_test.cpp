/*
 * Tests the Transaction guard against a real database file in a temporary folder. Rows are written
 * through the raw connection while a guard is open, then read back after it ends. Each test checks
 * one way of ending: leaving the scope, commit, a nested begin, a second end, and a moved guard.
 */
#include "sql/transaction.hpp"

#include <gtest/gtest.h>

#include "support/sql_host.hpp"
#include "support/temp_dir.hpp"

namespace sedorin {
namespace {

using testing_support::RawDb;
using testing_support::TempDir;

class TransactionTest : public ::testing::Test {
 protected:
  // Each test gets a fresh file with one single-column table t.
  TransactionTest() { db.exec("CREATE TABLE t (v)"); }
  // Rows come back sorted, so the expected strings are in a fixed order.
  std::string rows() { return db.dump("SELECT v FROM t ORDER BY v"); }

  TempDir temp;
  RawDb db{temp.path() / "t.db", /*create=*/true};
};

TEST_F(TransactionTest, LeavingTheScopeUncommittedRollsBack) {
  {
    Result<Transaction> transaction = Transaction::begin(db.handle());
    ASSERT_TRUE(transaction);
    db.exec("INSERT INTO t VALUES (1)");
  }
  // The insert made through the raw connection was undone by the destructor's ROLLBACK.
  EXPECT_EQ(rows(), "");
  // The connection is out of the transaction: a new one can begin.
  EXPECT_TRUE(Transaction::begin(db.handle()));
}

TEST_F(TransactionTest, ACommittedChangeStays) {
  {
    Result<Transaction> transaction = Transaction::begin(db.handle());
    ASSERT_TRUE(transaction);
    db.exec("INSERT INTO t VALUES (1)");
    ASSERT_TRUE(transaction.value().commit());
  }
  EXPECT_EQ(rows(), "1|\n");
}

TEST_F(TransactionTest, BeginningInsideAnOpenTransactionIsRefused) {
  Result<Transaction> outer = Transaction::begin(db.handle());
  ASSERT_TRUE(outer);
  Result<Transaction> inner = Transaction::begin(db.handle());
  ASSERT_FALSE(inner);
  // The text comes from SQLite refusing a nested BEGIN on the same connection; begin passes it on.
  EXPECT_NE(inner.error().message.find("within a transaction"), std::string::npos) << inner.error().message;
}

// Misuse: a second end is refused and changes nothing, whichever way the transaction ended first.
TEST_F(TransactionTest, ASecondCommitOrRollbackIsRefusedAndChangesNothing) {
  struct Case {
    bool commit_first;
    bool commit_second;
    const char* rows_after;
  };
  // Every pairing of the two ends is tried. Only a first commit keeps row 1.
  for (const Case c :
       {Case{true, true, "1|\n"}, Case{true, false, "1|\n"}, Case{false, true, ""}, Case{false, false, ""}}) {
    SCOPED_TRACE(std::string(c.commit_first ? "commit" : "rollback") + " then " +
                 (c.commit_second ? "commit" : "rollback"));
    db.exec("DELETE FROM t");
    {
      Result<Transaction> transaction = Transaction::begin(db.handle());
      ASSERT_TRUE(transaction);
      db.exec("INSERT INTO t VALUES (1)");
      Transaction& t = transaction.value();
      ASSERT_TRUE(c.commit_first ? t.commit() : t.rollback());
      // Whatever the connection does next is no longer this transaction's to end.
      db.exec("BEGIN");
      db.exec("INSERT INTO t VALUES (2)");
      const Status second = c.commit_second ? t.commit() : t.rollback();
      ASSERT_FALSE(second);
      EXPECT_EQ(second.error().message, "The transaction has already been committed or rolled back");
      // Row 2 is always dropped here, so rows_after reflects only the first end.
      db.exec("ROLLBACK");
    }
    EXPECT_EQ(rows(), c.rows_after);
  }
}

TEST_F(TransactionTest, AMovedGuardRollsBackOnce) {
  {
    Result<Transaction> transaction = Transaction::begin(db.handle());
    ASSERT_TRUE(transaction);
    db.exec("INSERT INTO t VALUES (1)");
    // The moved-to guard does the commit, and the original guard is left with no connection.
    Transaction moved = std::move(transaction).value();
    ASSERT_TRUE(moved.commit());
    db.exec("BEGIN");
    db.exec("INSERT INTO t VALUES (2)");
  }  // the moved-from guard must not roll back a transaction it no longer owns
  // Row 2 survives only if the moved-from guard's destructor left the transaction begun after the
  // commit open.
  db.exec("COMMIT");
  EXPECT_EQ(rows(), "1|\n2|\n");
}

}  // namespace
}  // namespace sedorin
