#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/ipc.hpp"

namespace sedorin::testing_support {

// A call of our own page with JSON arguments, as a transport hands it to the router.
[[nodiscard]] IpcRequest json_call(std::string command, const nlohmann::json& args);

// What the page's encodeURIComponent does: every byte outside the unreserved set as %XX of its UTF-8.
[[nodiscard]] std::string encode_uri_component(std::string_view text);

}  // namespace sedorin::testing_support
