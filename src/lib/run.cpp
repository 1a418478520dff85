#include "lib/run.hpp"

#include <memory>
#include <string>

#include "acl/app_paths.hpp"
#include "dialog/gtk_dialog_backend.hpp"
#include "lib/context_thread.hpp"
#include "lib/plugin_set.hpp"
#include "opener/gio_opener_backend.hpp"

namespace app_lib {

void run() {
  sedorin::ShellBuilder builder;
  register_plugins(
      builder, {std::make_shared<sedorin::GtkDialogBackend>(), std::make_shared<sedorin::GioOpenerBackend>()},
      sedorin::app_data_dir(app_config().identifier));

  AppContext context =
      build_on_context_thread([] { return build_context(app_config(), sedorin::dist_files()); });

  const sedorin::Status status = sedorin::run_shell(builder, std::move(context.shell));
  if (!status.ok()) fatal("error while running the application: " + status.error().message);
}

}  // namespace app_lib
