#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sedorin {

// Writers for the row answers of `select`, which go straight from SQLite's columns to JSON text
// without building a document first: that answer is the hottest path of the bridge.

// A JSON string. Bytes that are not valid UTF-8 (SQLite does not check TEXT) become U+FFFD, so
// the answer always parses.
void append_json_string(std::string& out, std::string_view text);

void append_json_number(std::string& out, int64_t value);

// The shortest text that reads back as the same double; JSON has no infinities, so they become null.
void append_json_number(std::string& out, double value);

}  // namespace sedorin
