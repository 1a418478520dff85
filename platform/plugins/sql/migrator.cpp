/*
 * Brings a SQLite database's schema up to a list of up steps, keeping a bookkeeping table of
 * applied versions with their SHA-384 digests. apply_migrations first refuses a file that holds
 * tables but no bookkeeping, creates the table if absent, and reads the recorded versions,
 * refusing a partially applied one. It then checks that each recorded version is in the list and
 * that its digest still matches, and only afterwards runs apply_one for each unrecorded step in
 * list order. apply_one commits a step's SQL together with its row, then fills in the step's
 * execution time.
 */
#include "sql/migrator.hpp"

#include <openssl/evp.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sql/statement.hpp"
#include "sql/transaction.hpp"

namespace sedorin {

namespace {

using Clock = std::chrono::steady_clock;

std::string sha384(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // An empty string signals failure; apply_migrations checks for it before comparing.
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha384(), nullptr) != 1) return {};
  return std::string(reinterpret_cast<const char*>(digest), length);
}

Error sqlite_error(sqlite3* db, const std::string& context) {
  // The context is prepended as it is, so it must carry its own separator, as the ": "-ended
  // migration name in apply_one does.
  return make_error(ErrorCategory::kFailed, context + sqlite3_errmsg(db));
}

Error refusal(std::string message) {
  return make_error(ErrorCategory::kFailed, std::move(message));
}

Status exec(sqlite3* db, const std::string& sql, const std::string& context = "") {
  // sqlite3_exec runs every statement of the text in turn, so one migration may hold several
  // statements.
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return sqlite_error(db, context);
  return ok_status();
}

Result<Statement> prepare(sqlite3* db, const std::string& sql) {
  return Statement::prepare_single(db, sql);
}

const std::string& table() {
  static const std::string name(kMigrationsTable);
  return name;
}

// Recorded version → checksum.
Result<std::map<int64_t, std::string>> recorded_versions(sqlite3* db) {
  Result<Statement> dirty =
      prepare(db, "SELECT version FROM " + table() + " WHERE success = false ORDER BY version LIMIT 1");
  if (!dirty) return dirty.error();
  const int rc = sqlite3_step(dirty.value().get());
  // A row with success false names the lowest such version, and the whole file is refused before
  // the checksums are read.
  if (rc == SQLITE_ROW) {
    return refusal("Migration " + std::to_string(sqlite3_column_int64(dirty.value().get(), 0)) +
                   " was only partially applied to this database; it must be repaired by hand");
  }
  if (rc != SQLITE_DONE) return sqlite_error(db, "");

  Result<Statement> rows = prepare(db, "SELECT version, checksum FROM " + table() + " ORDER BY version");
  if (!rows) return rows.error();
  std::map<int64_t, std::string> recorded;
  sqlite3_stmt* stmt = rows.value().get();
  int step = SQLITE_ROW;
  while ((step = sqlite3_step(stmt)) == SQLITE_ROW) {
    // A NULL checksum reads as a null pointer and is recorded as an empty string, which never
    // equals a computed digest, so that version is refused as modified.
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, 1));
    recorded[sqlite3_column_int64(stmt, 0)] =
        bytes ? std::string(bytes, static_cast<size_t>(sqlite3_column_bytes(stmt, 1))) : std::string();
  }
  if (step != SQLITE_DONE) return sqlite_error(db, "");
  return recorded;
}

Status apply_one(sqlite3* db, const Migration& migration, const std::string& checksum) {
  const std::string name =
      "Migration " + std::to_string(migration.version) + " (" + migration.description + ") failed: ";
  const auto failed = [&](const Error& error) -> Status { return refusal(name + error.message); };
  // Taken before the transaction begins, so the time covers the begin, the migration and the
  // commit.
  const Clock::time_point start = Clock::now();
  // Until the commit succeeds, any failure rolls the migration and its row back together.
  Result<Transaction> transaction = Transaction::begin(db);
  if (!transaction) return failed(transaction.error());
  if (Status s = exec(db, migration.sql, name); !s) return s;

  // The -1 stays in the row until the update after the commit writes the measured time.
  Result<Statement> insert = prepare(
      db, "INSERT INTO " + table() +
              " (version, description, success, checksum, execution_time) VALUES (?1, ?2, TRUE, ?3, -1)");
  if (!insert) return insert.error();
  Statement& row = insert.value();
  // The initializer list evaluates all three binds before the loop checks any of them; the first
  // failure found is the one reported.
  for (const Status& s : {row.bind(1, std::int64_t{migration.version}),
                          row.bind_text(2, migration.description), row.bind_blob(3, checksum)}) {
    if (!s) return failed(s.error());
  }
  if (Result<bool> done = row.step(); !done) return failed(done.error());
  if (Status s = transaction.value().commit(); !s) return failed(s.error());
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();

  // Written after the commit, so the time covers the commit itself.
  Result<Statement> update = prepare(db, "UPDATE " + table() + " SET execution_time = ?1 WHERE version = ?2");
  if (!update) return update.error();
  for (const Status& s : {update.value().bind(1, std::int64_t{elapsed}),
                          update.value().bind(2, std::int64_t{migration.version})}) {
    if (!s) return s;
  }
  // This step runs outside the transaction: if it fails, the migration stays committed and
  // recorded with -1, and apply_migrations stops with the error.
  if (Result<bool> done = update.value().step(); !done) return done.error();
  return ok_status();
}

// A file that holds a schema but none of our bookkeeping was not made by this program (or by a version
// that kept its bookkeeping elsewhere): migrating it would run the first migration over tables that
// are not ours and fail further on, after writing into it.
Status refuse_foreign_file(sqlite3* db) {
  // ESCAPE makes the underscore literal, so only names beginning "sqlite_" are left out of the
  // count. A fresh file gives 0,0 and passes, a migrated one at least 1,1, and one with a table
  // "students" but no bookkeeping gives 0,1 and is refused.
  Result<Statement> count =
      prepare(db, "SELECT count(*) FILTER (WHERE name = '" + table() +
                      "'), count(*) FROM sqlite_master WHERE name NOT LIKE 'sqlite\\_%' ESCAPE '\\'");
  if (!count) return count.error();
  if (sqlite3_step(count.value().get()) != SQLITE_ROW) return sqlite_error(db, "");
  const bool has_bookkeeping = sqlite3_column_int64(count.value().get(), 0) > 0;
  const bool has_schema = sqlite3_column_int64(count.value().get(), 1) > 0;
  if (!has_bookkeeping && has_schema) {
    return refusal(
        "This file is not a database of this program, or was made by a newer version of it: it holds tables "
        "but no record of this program's migrations");
  }
  return ok_status();
}

}  // namespace

Status apply_migrations(sqlite3* db, const std::vector<Migration>& list) {
  // Only up steps take part: a version that a file records must have an up step in the list.
  std::vector<Migration> migrations;
  for (const Migration& m : list) {
    if (m.kind == MigrationKind::kUp) migrations.push_back(m);
  }
  if (Status s = refuse_foreign_file(db); !s) return s;
  if (Status s = exec(db, "CREATE TABLE IF NOT EXISTS " + table() +
                              " (\n"
                              "  version BIGINT PRIMARY KEY,\n"
                              "  description TEXT NOT NULL,\n"
                              "  installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
                              "  success BOOLEAN NOT NULL,\n"
                              "  checksum BLOB NOT NULL,\n"
                              "  execution_time BIGINT NOT NULL\n"
                              ")");
      !s) {
    return s;
  }
  Result<std::map<int64_t, std::string>> recorded = recorded_versions(db);
  if (!recorded) return recorded.error();

  // The map is ordered by version, so the lowest unlisted version is the one reported.
  for (const auto& [version, checksum] : recorded.value()) {
    bool listed = false;
    for (const Migration& m : migrations) listed = listed || m.version == version;
    if (!listed) {
      return refusal("Migration " + std::to_string(version) +
                     " was applied to this database but is missing from the program's migrations: the file "
                     "was made by a newer version of this program");
    }
  }
  // Every recorded text is compared before anything runs, so a refused file stays as it was.
  std::vector<std::string> checksums;
  // checksums[i] belongs to migrations[i]; the apply loop below relies on that index.
  for (const Migration& migration : migrations) {
    checksums.push_back(sha384(migration.sql));
    if (checksums.back().empty()) return refusal("Cannot compute the SHA-384 digest of a migration");
    auto it = recorded.value().find(migration.version);
    if (it != recorded.value().end() && it->second != checksums.back()) {
      return refusal("Migration " + std::to_string(migration.version) +
                     " was modified since it was applied to this database");
    }
  }
  // Steps run in list order, not version order; recorded ones are skipped, and the first failure
  // stops the rest.
  for (size_t i = 0; i < migrations.size(); ++i) {
    if (recorded.value().count(migrations[i].version) > 0) continue;
    if (Status s = apply_one(db, migrations[i], checksums[i]); !s) return s;
  }
  return ok_status();
}

}  // namespace sedorin
