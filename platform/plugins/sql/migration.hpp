#pragma once

#include <cstdint>
#include <string>

namespace sedorin {

// One forward step of a database's schema. The text is part of the file format: the plugin records
// its SHA-384 digest and refuses a file whose recorded digest no longer matches.
struct Migration {
  int64_t version = 0;
  std::string description;
  std::string sql;
};

}  // namespace sedorin
