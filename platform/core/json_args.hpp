#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ipc.hpp"
#include "result.hpp"

namespace sedorin {

// The JSON argument record of a call: an object, or an error naming what is wrong.
// An empty body counts as an empty record.
[[nodiscard]] Result<nlohmann::json> parse_json_args(const IpcRequest& request);

// A required text argument.
[[nodiscard]] Result<std::string> require_string(const nlohmann::json& args, std::string_view key);

// An optional text argument: nullopt when absent or null, an error when of another type.
[[nodiscard]] Result<std::optional<std::string>> optional_string(const nlohmann::json& args,
                                                                 std::string_view key);

}  // namespace sedorin
