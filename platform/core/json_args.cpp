/*
 * Decodes call arguments. parse_json_text bounds nesting with a bracket scan before handing the
 * text to nlohmann::json. parse_json_args adds the content-type and object checks for a request
 * body. The string helpers pull typed values from the decoded record, and every failure is a
 * kBadRequest error with a message for the page.
 */
#include "core/json_args.hpp"

namespace sedorin {

namespace {

// Whether lists and records in `text` nest deeper than `limit`. Brackets inside strings do not
// count; the text need not be valid JSON (the parser judges that afterwards).
bool nests_deeper_than(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      // Inside a string, a backslash escapes the next character, so \" does not end the string and
      // brackets there never count.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // Returns at the first level past the limit, so 100,000 opening brackets are scanned only up
      // to the 33rd.
      if (++depth > limit) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

}  // namespace

Result<nlohmann::json> parse_json_text(std::string_view text, std::string_view what) {
  // The scan runs first so no deep value is ever built. A limit of 32 accepts exactly 32 levels.
  if (nests_deeper_than(text, kMaxJsonDepth)) {
    return make_error(ErrorCategory::kBadRequest, std::string(what) +
                                                      ": lists and records nest deeper than " +
                                                      std::to_string(kMaxJsonDepth) + " levels");
  }
  // With exceptions off, any syntax error yields a discarded value, including trailing text such
  // as "{\"a\":1}{".
  nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return make_error(ErrorCategory::kBadRequest, "Malformed " + std::string(what));
  return value;
}

Result<nlohmann::json> parse_json_args(const IpcRequest& request) {
  // An absent content type is taken as JSON.
  if (!request.content_type.empty() && request.content_type != "application/json") {
    return make_error(ErrorCategory::kBadRequest,
                      "Expected a JSON argument record, got content type " + request.content_type);
  }
  if (request.body.empty()) return nlohmann::json::object();
  Result<nlohmann::json> args = parse_json_text(request.body, "JSON arguments");
  if (!args) return args;
  if (!args.value().is_object()) {
    return make_error(ErrorCategory::kBadRequest, "Arguments must be a JSON object");
  }
  return args;
}

Result<std::string> require_string(const nlohmann::json& args, std::string_view key) {
  auto it = args.find(key);
  // A null value counts as missing, the same as an absent key.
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
