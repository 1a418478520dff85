#pragma once

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace sedorin {

// Decodes "%XX" escapes (as encodeURIComponent writes them) exactly once; "+" stays "+". A "%" not
// followed by two hex digits is an error (kBadRequest), never passed through.
[[nodiscard]] Result<std::string> percent_decode(std::string_view text);

}  // namespace sedorin
