#pragma once

#include <string_view>
#include <vector>

#include "sql/migration.hpp"

namespace sedorin {

// The database the page opens; its relative path lands in the application data folder.
inline constexpr std::string_view kSeatingDbUrl = "sqlite:seating.db";
// The same database as a file name in the data folder.
inline constexpr std::string_view kSeatingDbFile = kSeatingDbUrl.substr(kSeatingDbUrl.find(':') + 1);
// The restore's copy of a chosen backup in the data folder: the page writes the backup's bytes there,
// checks that copy, and then puts the same bytes in place of seating.db. The grants name it too.
inline constexpr std::string_view kRestoreCopyFile = ".seating.db.restore";

// The schema of seating.db, oldest first. Append only: a file records each applied text's digest,
// so editing an entry would make every existing database refuse to open.
[[nodiscard]] const std::vector<Migration>& seating_migrations();

}  // namespace sedorin
