/*
 * Builds the seating database's migration list once, pairing each version number and name with its
 * generated SQL text, oldest first.
 */
#include "migrations/migrations.hpp"

#include <string>

#include "generated/migration_texts.hpp"

namespace sedorin {

const std::vector<Migration>& seating_migrations() {
  // Built on the first call; every later call returns this same list by reference.
  static const std::vector<Migration> list{
      {1, "create_initial_tables", std::string(migration_texts::create_initial_tables), MigrationKind::kUp},
      {2, "rule_config_isolated_ids", std::string(migration_texts::rule_config_isolated_ids),
       MigrationKind::kUp},
  };
  return list;
}

}  // namespace sedorin
