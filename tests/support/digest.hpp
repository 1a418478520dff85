#pragma once

#include <string>
#include <string_view>

namespace sedorin::testing_support {

// SHA-256 of `data` in base64, as a content security policy names a script.
[[nodiscard]] std::string sha256_base64(std::string_view data);

// SHA-384 of `text` in lower-case hexadecimal.
[[nodiscard]] std::string sha384_hex(std::string_view text);

}  // namespace sedorin::testing_support
