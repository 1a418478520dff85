#include "dialog/gtk_dialog_backend.hpp"

#include <gtk/gtk.h>

#include <cctype>
#include <future>
#include <memory>
#include <string>
#include <utility>

namespace sedorin {
namespace {

struct Pending {
  DialogRequest request;
  std::promise<std::optional<std::string>> answer;
};

// GTK 3 matches patterns case-sensitively; "*.[xX][lL][sS][xX]" admits "名单.XLSX" too.
std::string pattern_for(const std::string& extension) {
  std::string pattern = "*.";
  for (unsigned char c : extension) {
    if (std::isalpha(c)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(c));
      pattern += static_cast<char>(std::toupper(c));
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      pattern += '[';
      pattern += static_cast<char>(c);
      pattern += ']';
    } else {
      pattern += static_cast<char>(c);
    }
  }
  return pattern;
}

GtkWindow* active_window() {
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* chosen = nullptr;
  for (GList* item = windows; item != nullptr; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    if (!gtk_widget_get_visible(GTK_WIDGET(window))) continue;
    if (chosen == nullptr || gtk_window_is_active(window)) chosen = window;
  }
  g_list_free(windows);
  return chosen;
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  std::optional<std::string> path;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      path = chosen;
      g_free(chosen);
    }
  }
  g_object_unref(dialog);
  pending->answer.set_value(std::move(path));
}

gboolean show_dialog(gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  const DialogRequest& request = pending->request;
  const bool save = request.save;
  const std::string title = !request.title.empty() ? request.title : save ? "保存文件" : "打开文件";
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), active_window(), save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
      save ? "保存" : "打开", "取消");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // The plugin answers one path, so one file is all the chooser offers.
  gtk_file_chooser_set_select_multiple(chooser, FALSE);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);

  for (const auto& filter : request.filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const auto& extension : filter.extensions) {
      gtk_file_filter_add_pattern(gtk_filter, extension == "*" ? "*" : pattern_for(extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, gtk_filter);
  }

  if (request.default_path && !request.default_path->empty()) {
    const std::string& suggested = *request.default_path;
    gchar* folder = g_path_get_dirname(suggested.c_str());
    gchar* name = g_path_get_basename(suggested.c_str());
    const bool has_folder = g_path_is_absolute(suggested.c_str());
    if (g_file_test(suggested.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(chooser, suggested.c_str());
    } else {
      if (has_folder) gtk_file_chooser_set_current_folder(chooser, folder);
      if (save) {
        gtk_file_chooser_set_current_name(chooser, name);
      } else if (has_folder) {
        gtk_file_chooser_set_filename(chooser, suggested.c_str());
      }
    }
    g_free(folder);
    g_free(name);
  }

  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  return G_SOURCE_REMOVE;
}

struct PendingMessage {
  DialogMessage message;
  std::promise<void> closed;
};

gboolean show_message_box(gpointer data) {
  auto* pending = static_cast<PendingMessage*>(data);
  const DialogMessage& message = pending->message;
  const GtkMessageType type = message.kind == "warning" ? GTK_MESSAGE_WARNING
                              : message.kind == "error" ? GTK_MESSAGE_ERROR
                                                        : GTK_MESSAGE_INFO;
  GtkWidget* box = gtk_message_dialog_new(active_window(), GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s",
                                          message.message.c_str());
  gtk_dialog_add_button(GTK_DIALOG(box), "确定", GTK_RESPONSE_OK);
  gtk_window_set_title(GTK_WINDOW(box), message.title.c_str());
  g_signal_connect(box, "response", G_CALLBACK(+[](GtkDialog* dialog, gint, gpointer p) {
                     gtk_widget_destroy(GTK_WIDGET(dialog));
                     std::unique_ptr<PendingMessage> done(static_cast<PendingMessage*>(p));
                     done->closed.set_value();
                   }),
                   pending);
  gtk_widget_show_all(box);
  return G_SOURCE_REMOVE;
}

}  // namespace

Status GtkDialogBackend::show_message(const DialogMessage& message) {
  auto* pending = new PendingMessage{message, {}};
  std::future<void> closed = pending->closed.get_future();
  g_main_context_invoke(nullptr, show_message_box, pending);
  closed.get();
  return ok_status();
}

std::optional<std::string> GtkDialogBackend::pick(const DialogRequest& request) {
  auto* pending = new Pending{request, {}};
  std::future<std::optional<std::string>> answer = pending->answer.get_future();
  // GTK belongs to the main thread; this worker only waits.
  g_main_context_invoke(nullptr, show_dialog, pending);
  return answer.get();
}

}  // namespace sedorin
