#pragma once

#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "sql/migration.hpp"

struct sqlite3;

namespace sedorin {

// The bookkeeping table the plugin keeps inside each migrated database. Its name and columns are
// part of the file format: never rename it.
inline constexpr std::string_view kMigrationsTable = "_sedorin_migrations";

// Brings the database up to the up steps of `migrations`, in list order (down steps are skipped):
// refuses a file with a partially applied migration, with an applied version the list lacks, or
// with an applied text that has changed since; otherwise runs each unrecorded migration in a
// transaction of its own together with its bookkeeping row. A failure leaves the failed migration
// and those after it unapplied.
[[nodiscard]] Status apply_migrations(sqlite3* db, const std::vector<Migration>& migrations);

}  // namespace sedorin
