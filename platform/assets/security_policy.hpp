#pragma once

#include <span>
#include <string>
#include <string_view>

namespace sedorin {

// The policy an HTML answer carries: the stored policy text with `script_sources` (hash sources
// such as "'sha256-...'") added to the script sources. When the stored policy has no script-src,
// one is appended that starts from the default-src sources, so adding a hash never narrows what
// the page could load before. Directives keep their order; they are written "name src src" and
// joined by "; ".
[[nodiscard]] std::string compose_policy(std::string_view stored,
                                         std::span<const std::string_view> script_sources);

}  // namespace sedorin
