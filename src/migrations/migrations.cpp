#include "migrations/migrations.hpp"

#include <string>

namespace sedorin {

namespace embedded_sql {
// Generated at build time from the .sql files beside this source.
std::string_view sql_0001_create_initial_tables();
std::string_view sql_0002_rule_config_isolated_ids();
}  // namespace embedded_sql

const std::vector<Migration>& seating_migrations() {
  static const std::vector<Migration> list{
      {1, "create_initial_tables", std::string(embedded_sql::sql_0001_create_initial_tables()),
       MigrationKind::kUp},
      {2, "rule_config_isolated_ids", std::string(embedded_sql::sql_0002_rule_config_isolated_ids()),
       MigrationKind::kUp},
  };
  return list;
}

}  // namespace sedorin
