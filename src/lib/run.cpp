#include "lib/run.hpp"

#include <cstdio>
#include <memory>
#include <string>

#include "acl/app_paths.hpp"
#include "acl/data_folder_lock.hpp"
#include "acl/fs_scope.hpp"
#include "dialog/gtk_dialog_backend.hpp"
#include "lib/context_thread.hpp"
#include "lib/plugin_set.hpp"
#include "opener/gio_opener_backend.hpp"
#include "shell/instance.hpp"

namespace app_lib {

namespace {

constexpr const char* kAlreadyRunning = "Sedorin 已在运行";
constexpr const char* kAlreadyRunningDetail = "它的窗口已经打开，切换到那个窗口即可继续使用。";
constexpr const char* kNotLocked = "Sedorin 无法锁定数据文件夹";

}  // namespace

int run() {
  const AppConfig& config = app_config();
  const std::string identifier(config.identifier);
  if (const sedorin::Status display = sedorin::open_display(identifier); !display.ok()) {
    fatal("error while running the application: " + display.error().message);
  }
  // With a session bus, a start while the application runs brings its window to the front instead.
  if (sedorin::claim_instance(identifier) == sedorin::InstanceClaim::kForwarded) return 0;

  // Without a bus, or when the running application did not answer, the data folder's lock keeps a
  // second process away from the teacher's database. It is taken before any file there is touched:
  // the start-up's removal of stale temporaries would otherwise remove the running one's writes.
  const auto data_dir = sedorin::app_data_dir(config.identifier);
  const sedorin::DataFolderLock lock = sedorin::DataFolderLock::take(sedorin::FsScope(data_dir));
  if (lock.state() == sedorin::DataFolderLock::State::kHeldElsewhere) {
    std::fprintf(stderr, "%s\n", kAlreadyRunning);
    sedorin::show_notice(config.product_name, kAlreadyRunning, kAlreadyRunningDetail);
    return 1;
  }
  // Unlocked, this process could be the second one on the database: a folder that can still be
  // passed through gives its files to whoever names them.
  if (lock.state() == sedorin::DataFolderLock::State::kUnavailable) {
    std::fprintf(stderr, "the data folder cannot be locked: %s\n", lock.problem().c_str());
    sedorin::show_notice(config.product_name, kNotLocked,
                         "数据文件夹：" + data_dir.string() +
                             "\n它无法创建、打开或加锁。为免两个 Sedorin 同时改写同一份数据，本次没有启动。"
                             "请确认它是一个你可以读写的文件夹，然后再启动 Sedorin。");
    return 1;
  }

  sedorin::ShellBuilder builder;
  register_plugins(
      builder, {std::make_shared<sedorin::GtkDialogBackend>(), std::make_shared<sedorin::GioOpenerBackend>()},
      data_dir);

  AppContext context =
      build_on_context_thread([] { return build_context(app_config(), sedorin::dist_files()); });

  const sedorin::Status status = sedorin::run_shell(builder, std::move(context.shell));
  if (!status.ok()) fatal("error while running the application: " + status.error().message);
  return 0;
}

}  // namespace app_lib
