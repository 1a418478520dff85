#include "opener/opener_plugin.hpp"

#include <utility>

#include "core/json_args.hpp"

namespace sedorin {

namespace fs = std::filesystem;

namespace {

using nlohmann::json;

// Naming another application would run a program of the page's choosing; only the default handler
// is ever used.
Status refuse_other_application(const json& args) {
  auto it = args.find("with");
  if (it != args.end() && !it->is_null()) {
    return make_error(ErrorCategory::kDenied,
                      "Opening with another application than the default one is not allowed");
  }
  return ok_status();
}

Result<IpcResponse> answered(Status status) {
  if (!status) return status.error();
  return IpcResponse::json(nullptr);
}

}  // namespace

OpenerPlugin::OpenerPlugin(std::shared_ptr<OpenerBackend> backend, std::shared_ptr<OpenerScope> scope)
    : backend_(std::move(backend)), scope_(std::move(scope)) {}

void OpenerPlugin::register_commands(Router& router) {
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
  if (Status only_default = refuse_other_application(args.value()); !only_default)
    return only_default.error();
  Result<fs::path> real = scope_->check_path(path.value());
  if (!real) return real.error();
  return answered(backend_->open_path(real.value()));
}

Result<IpcResponse> OpenerPlugin::open_url(const IpcRequest& request) const {
  Result<json> args = parse_json_args(request);
  if (!args) return args.error();
  Result<std::string> url = require_string(args.value(), "url");
  if (!url) return url.error();
  if (Status only_default = refuse_other_application(args.value()); !only_default)
    return only_default.error();
  if (Status allowed = scope_->check_url(url.value()); !allowed) return allowed.error();
  return answered(backend_->open_url(url.value()));
}

Result<IpcResponse> OpenerPlugin::reveal(const IpcRequest& request) const {
  Result<json> args = parse_json_args(request);
  if (!args) return args.error();
  Result<std::string> path = require_string(args.value(), "path");
  if (!path) return path.error();
  // The grants give this command no path entries: showing a file in its folder opens nothing, so any
  // existing file may be shown. It must still name one real file.
  if (path.value().find('\0') != std::string::npos) {
    return make_error(ErrorCategory::kDenied, "Not allowed to show a path holding a NUL byte");
  }
  const fs::path requested(path.value());
  if (!requested.is_absolute()) {
    return make_error(ErrorCategory::kBadRequest, "The path to show must be absolute: " + path.value());
  }
  std::error_code ec;
  fs::path real = fs::canonical(requested, ec);
  if (ec) return make_error(ErrorCategory::kNotFound, "No such file: " + path.value());
  return answered(backend_->reveal(real));
}

}  // namespace sedorin
