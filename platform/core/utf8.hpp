#pragma once

#include <cstddef>
#include <string_view>

namespace sedorin {

// The length of the well-formed UTF-8 sequence of two to four bytes that starts at `i` of `s`, or 0
// when none does there (an ASCII byte, a stray or missing continuation byte, an overlong form, a
// surrogate, a value past U+10FFFF).
[[nodiscard]] std::size_t utf8_sequence_length(std::string_view s, std::size_t i);

}  // namespace sedorin
