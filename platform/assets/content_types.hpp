#pragma once

#include <string_view>

namespace sedorin {

// The content type a served file gets, chosen by the extension of its path (case-insensitive).
// Text types carry charset=utf-8; an unknown extension gets application/octet-stream.
[[nodiscard]] std::string_view content_type_for(std::string_view path);

}  // namespace sedorin
