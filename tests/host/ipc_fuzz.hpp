#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

namespace sedorin {

// One fuzzing step over the page-call path: the input becomes a call (command, content type, the
// `path` and `options` headers, body, local or not; fields split at 0xFF bytes, '@' and '#' standing
// for the data folder and a folder outside the scope) that runs through the router with the real grants
// and the dialog (always cancelled), file-system, opener and SQL plugins in a sandbox folder; the same
// path text also goes to the scope checks directly. Any broken rule (a crash, an answer outside the known
// statuses, a path or address admitted outside the scope, a file outside the scope changed) aborts the
// process.
void fuzz_ipc_once(const std::uint8_t* data, std::size_t size);

// How many answers of each status the steps so far produced.
[[nodiscard]] const std::map<int, long>& fuzz_ipc_statuses();

}  // namespace sedorin
