// The program's own page in a real window, for the smoke test and the start-up benchmark: the
// program as it is built (its four plugins, its embedded page, its policy and grants) plus one probe
// plugin, whose page scripts are the files named on the command line. A script reports through
// "probe|report"; the probe prints the report, then "done". Test-only: never linked into the
// program.
//
//   sedorin-font-probe <script.js>...
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "acl/app_paths.hpp"
#include "dialog/gtk_dialog_backend.hpp"
#include "lib/context.hpp"
#include "lib/plugin_set.hpp"
#include "opener/gio_opener_backend.hpp"
#include "shell/shell.hpp"

namespace {

// The program's grants, with the probe's own commands added for our own page.
class WithProbe final : public sedorin::CallCheck {
 public:
  explicit WithProbe(std::shared_ptr<const sedorin::CallCheck> program) : program_(std::move(program)) {}

  bool allows(std::string_view window_label, std::string_view command, bool local_content) const override {
    if (command.starts_with("probe|")) return local_content;
    return program_->allows(window_label, command, local_content);
  }

 private:
  std::shared_ptr<const sedorin::CallCheck> program_;
};

void register_probe(sedorin::Router& router) {
  router.add("probe|report", [](const sedorin::IpcRequest& request) -> sedorin::Result<sedorin::IpcResponse> {
    std::printf("%s\ndone\n", request.body.c_str());
    std::fflush(stdout);
    return sedorin::IpcResponse::json(nullptr);
  });
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> scripts;
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    if (!in) {
      std::fprintf(stderr, "font probe: cannot read %s\n", argv[i]);
      return 2;
    }
    scripts.push_back(text.str());
  }

  sedorin::ShellBuilder builder;
  app_lib::register_plugins(
      builder, {std::make_shared<sedorin::GtkDialogBackend>(), std::make_shared<sedorin::GioOpenerBackend>()},
      sedorin::app_data_dir(app_lib::app_config().identifier));
  builder.plugin({"probe", register_probe, std::move(scripts), {}});

  sedorin::Result<app_lib::AppContext> context =
      app_lib::build_context(app_lib::app_config(), sedorin::dist_files());
  if (!context.ok()) {
    std::fprintf(stderr, "font probe: %s\n", context.error().message.c_str());
    return 1;
  }
  sedorin::ShellContext shell = std::move(context.value().shell);
  shell.grants = std::make_shared<WithProbe>(shell.grants);
  const sedorin::Status status = sedorin::run_shell(builder, std::move(shell));
  if (!status.ok()) std::fprintf(stderr, "font probe: %s\n", status.error().message.c_str());
  return status.ok() ? 0 : 1;
}
