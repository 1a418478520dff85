#include "lib/plugin_set.hpp"

#include <chrono>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "acl/data_folder_lock.hpp"
#include "acl/fs_scope.hpp"
#include "acl/opener_scope.hpp"
#include "acl/private_files.hpp"
#include "fs/fs_plugin.hpp"
#include "fs/whole_file.hpp"
#include "migrations/migrations.hpp"
#include "opener/link_click_script.hpp"
#include "sql/sql_plugin.hpp"

namespace app_lib {

namespace {

// Closing the window ends the program promptly: calls sent just before still run if they end within
// the grace, statements still running then are stopped, and the databases get a little longer to close.
constexpr std::chrono::milliseconds kExitGrace{250};
constexpr std::chrono::milliseconds kExitLimit{1000};

}  // namespace

void register_plugins(sedorin::ShellBuilder& builder, SystemBackends backends,
                      const std::filesystem::path& data_dir) {
  // What writes of the database stopped by a crash left behind; none can be under way yet.
  sedorin::remove_stale_temporaries(data_dir, sedorin::kSeatingDbFile);
  // A restore's copy serves only the restore that wrote it, with what its connections left beside it:
  // a log, or the journal of the transaction that drops NUL characters from it. SQLite would take a
  // journal left behind for the next copy's own: the read-only check would refuse that copy, and a
  // writable connection would play the old pages back into it.
  sedorin::remove_stale_temporaries(data_dir, sedorin::kRestoreCopyFile);
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    std::error_code ignored;
    std::filesystem::remove(data_dir / (std::string(sedorin::kRestoreCopyFile) + suffix), ignored);
  }
  // Earlier builds made the data folder and these files readable to every account of the computer.
  std::vector<std::string> own_files{std::string(sedorin::kDataFolderLockFile)};
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    own_files.push_back(std::string(sedorin::kSeatingDbFile) + suffix);
  }
  sedorin::make_private(data_dir, own_files);
  auto fs_scope = std::make_shared<sedorin::FsScope>(data_dir);
  // Shared by the fs plugin, which replaces no database file a connection holds, and the sql plugin.
  auto open_databases = std::make_shared<sedorin::OpenDatabases>();

  auto dialog = std::make_shared<sedorin::DialogPlugin>(std::move(backends.dialog), fs_scope);
  builder.plugin(
      {"dialog", [dialog](sedorin::Router& router) { dialog->register_commands(router); }, {}, {}});

  auto fs = std::make_shared<sedorin::FsPlugin>(
      fs_scope,
      std::vector<std::string>{std::string(sedorin::kSeatingDbFile), std::string(sedorin::kRestoreCopyFile)},
      open_databases);
  builder.plugin({"fs", [fs](sedorin::Router& router) { fs->register_commands(router); }, {}, {}});

  auto opener = std::make_shared<sedorin::OpenerPlugin>(std::move(backends.opener),
                                                        std::make_shared<sedorin::OpenerScope>());
  builder.plugin({"opener",
                  [opener](sedorin::Router& router) { opener->register_commands(router); },
                  {std::string(sedorin::link_click_script())},
                  {}});

  sedorin::SqlPluginOptions sql_options;
  sql_options.data_dir = data_dir;
  sql_options.scope = fs_scope;
  sql_options.open_databases = open_databases;
  sql_options.migrations[std::string(sedorin::kSeatingDbUrl)] = sedorin::seating_migrations();
  auto sql = std::make_shared<sedorin::SqlPlugin>(std::move(sql_options));
  builder.plugin({"sql",
                  [sql](sedorin::Router& router) { sql->register_commands(router); },
                  {},
                  [sql] { (void)sql->close_all_for_exit(kExitGrace, kExitLimit); }});
}

}  // namespace app_lib
