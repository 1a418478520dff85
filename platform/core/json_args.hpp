#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/ipc.hpp"
#include "core/result.hpp"

namespace sedorin {

// How deeply lists and records may nest in a call's JSON. The page's deepest argument, a dialog
// filter's list of extensions, is 4 levels deep; much deeper values would overflow the stack where
// they are copied or written out again, so they are refused before any value is built.
inline constexpr int kMaxJsonDepth = 32;

// Decodes a JSON text of a call (its body, or a header that carries JSON). `what` names it in the
// errors. Malformed text and text nested deeper than kMaxJsonDepth are kBadRequest errors.
[[nodiscard]] Result<nlohmann::json> parse_json_text(std::string_view text, std::string_view what);

// The JSON argument record of a call: an object, or an error naming what is wrong.
// An empty body counts as an empty record.
[[nodiscard]] Result<nlohmann::json> parse_json_args(const IpcRequest& request);

// A required text argument.
[[nodiscard]] Result<std::string> require_string(const nlohmann::json& args, std::string_view key);

// An optional text argument: nullopt when absent or null, an error when of another type.
[[nodiscard]] Result<std::optional<std::string>> optional_string(const nlohmann::json& args,
                                                                 std::string_view key);

}  // namespace sedorin
