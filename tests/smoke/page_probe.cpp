// The program's own start-up (its page, plugins, grants, GTK dialogs and data folder) with one more
// plugin for the smoke test: a page script that reports when it is in place and then every uncaught
// error, unhandled rejection and error log entry of the page, printed to standard output as
// "page-event <json>". Test-only: never linked into the program.
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "acl/app_paths.hpp"
#include "dialog/gtk_dialog_backend.hpp"
#include "lib/context_thread.hpp"
#include "lib/plugin_set.hpp"
#include "opener/gio_opener_backend.hpp"
#include "shell/shell.hpp"

namespace {

using sedorin::IpcRequest;
using sedorin::IpcResponse;
using sedorin::Result;

constexpr const char* kReportScript = R"JS(
(() => {
  const send = (kind, text) =>
    fetch('ipc://localhost/' + encodeURIComponent('probe|page-event'), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ kind, text }),
    }).catch(() => {})
  send('ready', location.href)
  addEventListener('error', (event) => send('uncaught', String(event.message)))
  addEventListener('unhandledrejection', (event) => send('rejection', String(event.reason)))
  const error = console.error.bind(console)
  console.error = (...args) => {
    send('log', args.map((a) => (typeof a === 'string' ? a : JSON.stringify(a))).join(' '))
    error(...args)
  }
})()
)JS";

// The program's grants, and the probe's own command for our own page.
class WithProbe final : public sedorin::CallCheck {
 public:
  explicit WithProbe(std::shared_ptr<const sedorin::CallCheck> grants) : grants_(std::move(grants)) {}
  bool allows(std::string_view window, std::string_view command, bool local_content) const override {
    if (command == "probe|page-event") return local_content;
    return grants_->allows(window, command, local_content);
  }

 private:
  std::shared_ptr<const sedorin::CallCheck> grants_;
};

void register_probe(sedorin::Router& router) {
  router.add("probe|page-event", [](const IpcRequest& request) -> Result<IpcResponse> {
    std::printf("page-event %s\n", request.body.c_str());
    std::fflush(stdout);
    return IpcResponse::json(nullptr);
  });
}

}  // namespace

int main() {
  sedorin::ShellBuilder builder;
  app_lib::register_plugins(
      builder, {std::make_shared<sedorin::GtkDialogBackend>(), std::make_shared<sedorin::GioOpenerBackend>()},
      sedorin::app_data_dir(app_lib::app_config().identifier));
  builder.plugin({"probe", register_probe, {kReportScript}, {}});

  app_lib::AppContext context = app_lib::build_on_context_thread(
      [] { return app_lib::build_context(app_lib::app_config(), sedorin::dist_files()); });
  context.shell.grants = std::make_shared<WithProbe>(context.shell.grants);

  const sedorin::Status status = sedorin::run_shell(builder, std::move(context.shell));
  if (!status.ok()) std::fprintf(stderr, "page probe: %s\n", status.error().message.c_str());
  return status.ok() ? 0 : 1;
}
