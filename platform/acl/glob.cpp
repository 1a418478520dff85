/*
 * Matches a glob pattern against a text in one pass over the pattern. For each pattern prefix it
 * tracks which text prefixes that prefix can match.
 */
#include "acl/glob.hpp"

#include <cstddef>
#include <vector>

namespace sedorin {

namespace {

char fold(char c, bool ignore_case) {
  return ignore_case && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text, GlobOptions options) {
  // Dynamic programming over (pattern, text) positions: linear memory, no backtracking blow-up on
  // patterns with many stars.
  const std::size_t n = text.size();
  // row[i] is set when the pattern read so far matches text[0, i). For example, "a*" on "ab" gives
  // row {0,1,0} after 'a', then {0,1,1} after '*', so row[2] admits the text.
  std::vector<char> row(n + 1, 0), next(n + 1, 0);
  row[0] = 1;
  std::size_t p = 0;
  while (p < pattern.size()) {
    if (pattern[p] == '*') {
      const bool double_star = p + 1 < pattern.size() && pattern[p + 1] == '*';
      const bool crosses = double_star || options.star_crosses_slash;
      p += double_star ? 2 : 1;
      next.assign(n + 1, 0);
      // Walking i upward lets one star take a whole run by reusing next[i-1]; when stars may not
      // cross, a '/' breaks that run.
      for (std::size_t i = 0; i <= n; ++i) {
        if (row[i]) {
          next[i] = 1;
        } else if (i > 0 && next[i - 1] && (crosses || text[i - 1] != '/')) {
          next[i] = 1;
        }
      }
    } else {
      const char want = fold(pattern[p], options.ignore_case);
      ++p;
      next.assign(n + 1, 0);
      for (std::size_t i = 1; i <= n; ++i) {
        next[i] = row[i - 1] && fold(text[i - 1], options.ignore_case) == want;
      }
    }
    row.swap(next);
  }
  return row[n] != 0;
}

}  // namespace sedorin
