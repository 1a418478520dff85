#pragma once

#include <cstdint>
#include <string>

namespace sedorin {

// Up steps move a schema forward; down steps undo one. The plugin only ever moves forward, so a
// list may carry down steps for other tools, but the plugin never runs or records them.
enum class MigrationKind { kUp, kDown };

// One step of a database's schema. The text is part of the file format: the plugin records
// its SHA-384 digest and refuses a file whose recorded digest no longer matches.
struct Migration {
  int64_t version = 0;
  std::string description;
  std::string sql;
  MigrationKind kind = MigrationKind::kUp;
};

}  // namespace sedorin
