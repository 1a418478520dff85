// Drives the program's native file chooser the way the IPC workers do: from a worker thread, while
// the GTK main loop runs. Asks for a save dialog (suggested name, one filter), an open dialog and
// another save dialog, and prints "save=<path or (cancelled)>", "open=<...>" and "suggested=<...>".
// The smoke test answers the dialogs with xdotool. Test-only: never linked into the program.
#include <gtk/gtk.h>

#include <cstdio>
#include <thread>

#include "dialog/gtk_dialog_backend.hpp"

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Dialog owner");
  gtk_window_set_default_size(GTK_WINDOW(window), 600, 400);
  gtk_widget_show_all(window);

  std::thread worker([] {
    sedorin::GtkDialogBackend backend;
    sedorin::DialogRequest save;
    save.save = true;
    save.default_path = "Sedorin备份.db";
    save.filters = {{"SQLite 数据库", {"db"}}};
    const auto saved = backend.pick(save);
    std::printf("save=%s\n", saved ? saved->c_str() : "(cancelled)");
    std::fflush(stdout);

    sedorin::DialogRequest open;
    open.filters = {{"Excel 工作簿", {"xlsx", "xls"}}};
    const auto opened = backend.pick(open);
    std::printf("open=%s\n", opened ? opened->c_str() : "(cancelled)");
    std::fflush(stdout);

    // Accepted as suggested, over a file that is there already.
    sedorin::DialogRequest suggested;
    suggested.save = true;
    suggested.default_path = "高一3班-座位表.xlsx";
    suggested.filters = {{"Excel", {"xlsx"}}};
    const auto kept = backend.pick(suggested);
    std::printf("suggested=%s\n", kept ? kept->c_str() : "(cancelled)");
    std::fflush(stdout);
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
