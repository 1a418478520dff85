#pragma once

#include <filesystem>
#include <memory>

#include "dialog/dialog_plugin.hpp"
#include "opener/opener_plugin.hpp"
#include "shell/shell.hpp"

namespace app_lib {

// The system services behind the dialog and opener plugins; the program passes the GTK and GIO
// ones, tests pass fakes.
struct SystemBackends {
  std::shared_ptr<sedorin::DialogBackend> dialog;
  std::shared_ptr<sedorin::OpenerBackend> opener;
};

// Registers the program's four plugins on `builder`, in this order: dialog, fs, opener (with the
// link-click script), sql (with the migrations of "sqlite:seating.db"). The dialog and fs plugins
// share one file-system scope, so a path chosen in a dialog becomes reachable for the rest of the
// run. `data_dir` is the application's data folder (named by its identifier); nothing is created there until
// the page asks, and only the temporary files that interrupted writes of the database left there are removed.
// The folder and the program's files in it are made the account's alone (see make_private()).
void register_plugins(sedorin::ShellBuilder& builder, SystemBackends backends,
                      const std::filesystem::path& data_dir);

}  // namespace app_lib
