/*
 * Serves three opener commands through the router. Each handler parses the request's JSON
 * arguments, requires one string field, and has the scope turn that string into a checked target
 * type (OpenableFile, OpenableUrl or RevealableItem). Only that checked value is passed to the
 * backend. The two open commands also refuse a `with` argument before the scope is asked. Any
 * failing step returns its error at once, and success answers JSON null.
 */
#include "opener/opener_plugin.hpp"

#include <utility>

#include "core/json_args.hpp"

namespace sedorin {

namespace {

using nlohmann::json;

// Naming another application would run a program of the page's choosing; only the default handler
// is ever used.
Status refuse_other_application(const json& args) {
  // Passes when `with` is absent or null; any other value is refused, even an empty string or a
  // non-string.
  auto it = args.find("with");
  if (it != args.end() && !it->is_null()) {
    return make_error(ErrorCategory::kDenied,
                      "Opening with another application than the default one is not allowed");
  }
  return ok_status();
}

// The backend's failure becomes the reply's error; otherwise the reply carries no data.
Result<IpcResponse> answered(Status status) {
  if (!status) return status.error();
  return IpcResponse::json(nullptr);
}

}  // namespace

OpenerPlugin::OpenerPlugin(std::shared_ptr<OpenerBackend> backend, std::shared_ptr<OpenerScope> scope)
    : backend_(std::move(backend)), scope_(std::move(scope)) {}

void OpenerPlugin::register_commands(Router& router) {
  // Each lambda holds its own copy of the plugin, and with it references to the shared backend and
  // scope.
  router.add("plugin:opener|open_path", [self = *this](const IpcRequest& r) { return self.open_path(r); });
  router.add("plugin:opener|open_url", [self = *this](const IpcRequest& r) { return self.open_url(r); });
  router.add("plugin:opener|reveal_item_in_dir",
             [self = *this](const IpcRequest& r) { return self.reveal(r); });
}

Result<IpcResponse> OpenerPlugin::open_path(const IpcRequest& request) const {
  Result<json> args = parse_json_args(request);
  if (!args) return args.error();
  Result<std::string> path = require_string(args.value(), "path");
  if (!path) return path.error();
  // Runs before the scope check, so a request naming `with` is refused whatever its path.
  if (Status only_default = refuse_other_application(args.value()); !only_default)
    return only_default.error();
  // The backend accepts only an OpenableFile, so no path reaches it without passing the scope.
  Result<OpenableFile> file = scope_->check_path(path.value());
  if (!file) return file.error();
  return answered(backend_->open_path(file.value()));
}

Result<IpcResponse> OpenerPlugin::open_url(const IpcRequest& request) const {
  Result<json> args = parse_json_args(request);
  if (!args) return args.error();
  Result<std::string> url = require_string(args.value(), "url");
  if (!url) return url.error();
  if (Status only_default = refuse_other_application(args.value()); !only_default)
    return only_default.error();
  Result<OpenableUrl> allowed = scope_->check_url(url.value());
  if (!allowed) return allowed.error();
  return answered(backend_->open_url(allowed.value()));
}

// Reads no `with` argument, so one sent here is ignored rather than refused.
Result<IpcResponse> OpenerPlugin::reveal(const IpcRequest& request) const {
  Result<json> args = parse_json_args(request);
  if (!args) return args.error();
  Result<std::string> path = require_string(args.value(), "path");
  if (!path) return path.error();
  Result<RevealableItem> item = scope_->check_reveal(path.value());
  if (!item) return item.error();
  return answered(backend_->reveal(item.value()));
}

}  // namespace sedorin
