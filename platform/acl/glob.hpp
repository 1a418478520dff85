#pragma once

#include <string_view>

namespace sedorin {

struct GlobOptions {
  // When false, "*" stops at "/" and "**" is needed to cross folders (path patterns).
  bool star_crosses_slash = true;
  // ASCII letters only; used for file-name endings, which name a file type whatever their case.
  bool ignore_case = false;
};

// Matches `text` against `pattern`, in which "*" stands for any run of characters (see GlobOptions)
// and "**" for any run including "/". Every other character matches itself.
[[nodiscard]] bool glob_match(std::string_view pattern, std::string_view text, GlobOptions options = {});

}  // namespace sedorin
