#pragma once

#include <string_view>

namespace sedorin {

// The opener's link-click script (link_click.js), compiled in.
[[nodiscard]] std::string_view link_click_script();

}  // namespace sedorin
