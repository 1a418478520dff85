/*
 * Turns the page's dialog calls into backend requests and answers. Each handler checks its JSON
 * arguments fully before the backend is asked. A wrong type or shape gives kBadRequest, and an
 * option that would need more than one path gives kUnsupported, so a malformed call never shows a
 * dialog. A picked path must pass the scope before it is answered. A message call answers true
 * once the backend has shown the box.
 */
#include "dialog/dialog_plugin.hpp"

#include <utility>

#include "core/json_args.hpp"

namespace sedorin {

namespace {

using nlohmann::json;

// Absent or null `filters` means no filters. Every filter needs a string `name` and an
// `extensions` list of strings; an empty list is accepted. The first bad item fails the whole
// call, so no partial filter list reaches the backend.
Result<std::vector<DialogFilter>> filters_of(const json& options) {
  std::vector<DialogFilter> filters;
  auto it = options.find("filters");
  if (it == options.end() || it->is_null()) return filters;
  if (!it->is_array()) return make_error(ErrorCategory::kBadRequest, "`filters` must be a list");
  for (const auto& item : *it) {
    if (!item.is_object()) return make_error(ErrorCategory::kBadRequest, "Each filter must be a record");
    Result<std::string> name = require_string(item, "name");
    if (!name) return name.error();
    DialogFilter filter{std::move(name).value(), {}};
    auto extensions = item.find("extensions");
    if (extensions == item.end() || !extensions->is_array()) {
      return make_error(ErrorCategory::kBadRequest, "Each filter needs a list of `extensions`");
    }
    for (const auto& extension : *extensions) {
      if (!extension.is_string()) return make_error(ErrorCategory::kBadRequest, "Extensions must be texts");
      filter.extensions.push_back(extension.get<std::string>());
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

// Absent or null counts as false. Any other non-boolean value, such as "yes", is kBadRequest.
Result<bool> flag(const json& options, const char* key) {
  auto it = options.find(key);
  if (it == options.end() || it->is_null()) return false;
  if (!it->is_boolean())
    return make_error(ErrorCategory::kBadRequest, std::string("`") + key + "` must be true or false");
  return it->get<bool>();
}

// A missing or null `options` is read as an empty record. The title defaults to empty, which the
// GTK backend replaces with its own title. defaultPath stays absent when it is not given.
Result<DialogRequest> decode(const IpcRequest& request, bool save) {
  Result<json> args = parse_json_args(request);
  if (!args) return args.error();
  json options = args.value().value("options", json::object());
  if (options.is_null()) options = json::object();
  if (!options.is_object()) return make_error(ErrorCategory::kBadRequest, "`options` must be a record");

  DialogRequest decoded;
  decoded.save = save;
  Result<std::optional<std::string>> title = optional_string(options, "title");
  if (!title) return title.error();
  decoded.title = title.value().value_or("");
  Result<std::optional<std::string>> default_path = optional_string(options, "defaultPath");
  if (!default_path) return default_path.error();
  decoded.default_path = default_path.value();
  Result<std::vector<DialogFilter>> filters = filters_of(options);
  if (!filters) return filters.error();
  decoded.filters = std::move(filters).value();

  // The answer is one path; choosing several files or a folder is not offered.
  for (const char* key : {"multiple", "directory"}) {
    Result<bool> set = flag(options, key);
    if (!set) return set.error();
    // A false flag passes, so {"multiple": false} is accepted, while true is refused as
    // kUnsupported.
    if (set.value())
      return make_error(ErrorCategory::kUnsupported,
                        std::string("Dialog option `") + key + "` is not supported");
  }
  return decoded;
}

}  // namespace

DialogPlugin::DialogPlugin(std::shared_ptr<DialogBackend> backend, std::shared_ptr<FsScope> scope)
    : backend_(std::move(backend)), scope_(std::move(scope)) {}

void DialogPlugin::register_commands(Router& router) {
  // Each handler captures its own copy of the plugin, and with it copies of both shared pointers.
  router.add("plugin:dialog|open",
             [self = *this](const IpcRequest& r) { return self.pick(r, /*save=*/false); });
  router.add("plugin:dialog|save",
             [self = *this](const IpcRequest& r) { return self.pick(r, /*save=*/true); });
  router.add("plugin:dialog|message", [self = *this](const IpcRequest& r) { return self.message(r); });
}

Result<IpcResponse> DialogPlugin::pick(const IpcRequest& request, bool save) const {
  Result<DialogRequest> decoded = decode(request, save);
  if (!decoded) return decoded.error();
  // Blocks this thread until the user answers or cancels.
  std::optional<std::string> chosen = backend_->pick(decoded.value());
  if (!chosen) return IpcResponse::json(nullptr);
  // The scope's allow() must accept the chosen path before it is answered. When it refuses, the
  // call fails with kFailed and a message naming the path.
  if (!scope_->allow(*chosen)) {
    return make_error(ErrorCategory::kFailed, "The dialog answered a path that cannot be used: " + *chosen);
  }
  return IpcResponse::json(*chosen);
}

// Only `message` is required; title and kind default to empty. A backend that keeps the default
// show_message makes this call fail with kUnsupported, which the tests see as 501.
Result<IpcResponse> DialogPlugin::message(const IpcRequest& request) const {
  Result<json> args = parse_json_args(request);
  if (!args) return args.error();
  Result<std::string> text = require_string(args.value(), "message");
  if (!text) return text.error();
  Result<std::optional<std::string>> title = optional_string(args.value(), "title");
  if (!title) return title.error();
  Result<std::optional<std::string>> kind = optional_string(args.value(), "kind");
  if (!kind) return kind.error();
  Status shown = backend_->show_message(
      DialogMessage{title.value().value_or(""), std::move(text).value(), kind.value().value_or("")});
  if (!shown) return shown.error();
  return IpcResponse::json(true);
}

}  // namespace sedorin
