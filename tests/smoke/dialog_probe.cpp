// Drives the program's native file chooser the way the IPC workers do: from a worker thread, while
// the GTK main loop runs. Asks in turn for a backup's save dialog, an open dialog, a save dialog
// accepted with its suggested name and two more save dialogs, prints "<label>=<path or (cancelled)>"
// for each, and writes "new" into each path a save dialog answered, as the program writes its file
// there. The smoke test answers the dialogs with xdotool. Test-only: never linked into the program.
#include <gtk/gtk.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "dialog/gtk_dialog_backend.hpp"
#include "webkit/key_delivery.hpp"

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  sedorin::install_key_delivery();
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Dialog owner");
  gtk_window_set_default_size(GTK_WINDOW(window), 600, 400);
  gtk_widget_show_all(window);

  std::thread worker([] {
    struct Ask {
      const char* label;
      sedorin::DialogRequest request;
    };
    auto save = [](const char* suggested, sedorin::DialogFilter filter) {
      sedorin::DialogRequest request;
      request.save = true;
      request.default_path = suggested;
      request.filters = {std::move(filter)};
      return request;
    };
    sedorin::DialogRequest open;
    open.filters = {{"Excel 工作簿", {"xlsx", "xls"}}};
    const std::vector<Ask> asks = {
        {"save", save("Sedorin备份.db", {"SQLite 数据库", {"db"}})},
        {"open", open},
        {"suggested", save("高一3班-座位表.xlsx", {"Excel", {"xlsx"}})},
        {"typed", save("高一3班-分组名单.xlsx", {"Excel", {"xlsx"}})},
        {"refused", save("高一3班-分组名单.xlsx", {"Excel", {"xlsx"}})},
    };
    sedorin::GtkDialogBackend backend;
    for (const auto& ask : asks) {
      const auto chosen = backend.pick(ask.request);
      if (chosen && ask.request.save) std::ofstream(*chosen, std::ios::binary) << "new";
      std::printf("%s=%s\n", ask.label, chosen ? chosen->c_str() : "(cancelled)");
      std::fflush(stdout);
    }
    g_idle_add(
        [](gpointer) -> gboolean {
          gtk_main_quit();
          return G_SOURCE_REMOVE;
        },
        nullptr);
  });
  gtk_main();
  worker.join();
  return 0;
}
