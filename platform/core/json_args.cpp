#include "json_args.hpp"

namespace sedorin {

Result<nlohmann::json> parse_json_args(const IpcRequest& request) {
  if (!request.content_type.empty() && request.content_type != "application/json") {
    return make_error(ErrorCategory::kBadRequest,
                      "Expected a JSON argument record, got content type " + request.content_type);
  }
  if (request.body.empty()) return nlohmann::json::object();
  nlohmann::json args = nlohmann::json::parse(request.body, nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded()) return make_error(ErrorCategory::kBadRequest, "Malformed JSON arguments");
  if (!args.is_object()) return make_error(ErrorCategory::kBadRequest, "Arguments must be a JSON object");
  return args;
}

Result<std::string> require_string(const nlohmann::json& args, std::string_view key) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) {
    return make_error(ErrorCategory::kBadRequest, "Missing argument `" + std::string(key) + "`");
  }
  if (!it->is_string()) {
    return make_error(ErrorCategory::kBadRequest, "Argument `" + std::string(key) + "` must be a string");
  }
  return it->get<std::string>();
}

Result<std::optional<std::string>> optional_string(const nlohmann::json& args, std::string_view key) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::optional<std::string>{};
  if (!it->is_string()) {
    return make_error(ErrorCategory::kBadRequest, "Argument `" + std::string(key) + "` must be a string");
  }
  return std::optional<std::string>{it->get<std::string>()};
}

}  // namespace sedorin
