/*
 * Shows GTK file choosers and message boxes on behalf of worker threads. Each call packs its
 * request with a promise, hands it to the default main context with g_main_context_invoke, and
 * blocks on the future. On the main thread, show_dialog builds a native chooser with
 * case-insensitive filters and the suggested path, and on_response turns its answer into a path.
 * For a save, on_response judges the typed name against the chosen filter's extensions and may
 * refuse it, ask before replacing, or reopen the chooser. answer() is the only place that frees a
 * Pending and fulfils its promise, so every way through the dialogs must end there.
 */
#include "dialog/gtk_dialog_backend.hpp"

#include <gtk/gtk.h>

#include <cctype>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dialog/save_name.hpp"

namespace sedorin {
namespace {

// Owned by the main loop from pick() until answer() deletes it. The chooser's response handler and
// the refusal and question boxes hold only its raw pointer.
struct Pending {
  DialogRequest request;
  std::promise<std::optional<std::string>> answer;
  GtkFileChooserNative* dialog = nullptr;
  // The filters as the chooser shows them, beside the request's filters of the same index.
  std::vector<GtkFileFilter*> filters;
};

// GTK 3 matches patterns case-sensitively; "*.[xX][lL][sS][xX]" admits "名单.XLSX" too.
std::string pattern_for(const std::string& extension) {
  // Each ASCII letter becomes a two-case bracket, and each glob character is bracketed so it
  // matches itself. For example, "tar.gz" gives "*.[tT][aA][rR].[gG][zZ]" and "a?b" gives
  // "*.[aA][?][bB]".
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

// Takes the first visible toplevel, then lets any later visible window that is active replace it,
// so the active window wins when there is one. With no visible window it gives nullptr, and the
// dialogs then open without a parent.
GtkWindow* active_window() {
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* chosen = nullptr;
  for (GList* item = windows; item != nullptr; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    if (!gtk_widget_get_visible(GTK_WIDGET(window))) continue;
    if (chosen == nullptr || gtk_window_is_active(window)) chosen = window;
  }
  // This frees only the list cells; the list holds no references to the windows.
  g_list_free(windows);
  return chosen;
}

// Takes ownership of the Pending, so it is freed when this returns. The unref releases the chooser
// created in show_dialog, and setting the promise wakes the worker waiting in pick(). It must run
// exactly once per Pending.
void answer(Pending* raw, std::optional<std::string> path) {
  std::unique_ptr<Pending> pending(raw);
  g_object_unref(pending->dialog);
  pending->answer.set_value(std::move(path));
}

// The extensions of the filter the user left chosen (the first filter when the chooser names none).
std::vector<std::string> chosen_extensions(const Pending& pending) {
  // Without filters no extension applies. Filters are matched by pointer, because
  // pending.filters[i] was built from request.filters[i].
  if (pending.request.filters.empty()) return {};
  GtkFileFilter* chosen = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(pending.dialog));
  for (std::size_t i = 0; i < pending.filters.size(); ++i) {
    if (pending.filters[i] == chosen) return pending.request.filters[i].extensions;
  }
  return pending.request.filters.front().extensions;
}

// Shows the chooser again in the folder of the typed path, which a typed full path need not share
// with the folder the chooser showed, with the typed name to change.
void return_to_chooser(Pending* pending, const std::string& typed) {
  // Showing the same native dialog again keeps its response handler connected, so the next answer
  // goes through on_response with the same Pending.
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(pending->dialog);
  gchar* typed_folder = g_path_get_dirname(typed.c_str());
  gchar* typed_name = g_path_get_basename(typed.c_str());
  gtk_file_chooser_set_current_folder(chooser, typed_folder);
  gtk_file_chooser_set_current_name(chooser, typed_name);
  g_free(typed_folder);
  g_free(typed_name);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(pending->dialog));
}

// Tells why the typed name cannot be saved, then returns to the chooser.
void refuse_name(Pending* pending, const std::string& typed, const std::string& message,
                 const std::string& detail) {
  // The warning is modal over the active window and has a single OK button. Any response,
  // including closing the box, leads back to the chooser.
  GtkWidget* box = gtk_message_dialog_new(active_window(), GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING,
                                          GTK_BUTTONS_NONE, "%s", message.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(box), "%s", detail.c_str());
  gtk_window_set_title(GTK_WINDOW(box), "无法保存");
  gtk_dialog_add_button(GTK_DIALOG(box), "确定", GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);

  struct Refusal {
    Pending* pending;
    std::string typed;
  };
  // The destroy notify deletes the Refusal when the handler is dropped, which destroying the box
  // does. The Pending it points to is not owned by it.
  g_signal_connect_data(
      box, "response", G_CALLBACK(+[](GtkDialog* dialog, gint, gpointer data) {
        // Destroying the box releases the refusal, so what it holds is taken first.
        const Refusal refusal = *static_cast<Refusal*>(data);
        gtk_widget_destroy(GTK_WIDGET(dialog));
        return_to_chooser(refusal.pending, refusal.typed);
      }),
      new Refusal{pending, typed}, +[](gpointer data, GClosure*) { delete static_cast<Refusal*>(data); },
      GConnectFlags{});
  gtk_widget_show_all(box);
}

// The chooser's own question before replacing a file judges the name as typed, not the name with
// its extension added, and speaks the system's language: the program asks itself, for the file
// that will be written. Declining returns to the chooser with the typed name, as GTK's own
// question does.
void ask_before_replacing(Pending* pending, const std::string& path, const std::string& typed) {
  // The question names the file and only the last part of its folder. path is the path
  // judge_save_path settled on; typed is what the user entered, kept to refill the chooser if they
  // decline.
  gchar* name = g_path_get_basename(path.c_str());
  gchar* folder_path = g_path_get_dirname(path.c_str());
  gchar* folder = g_path_get_basename(folder_path);
  GtkWidget* box = gtk_message_dialog_new(active_window(), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                          GTK_BUTTONS_NONE, "文件「%s」已存在，要替换它吗？", name);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(box),
                                           "文件夹「%s」中已有同名文件，替换会覆盖它的内容。", folder);
  gtk_window_set_title(GTK_WINDOW(box), "替换文件");
  gtk_dialog_add_button(GTK_DIALOG(box), "取消", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(box), "替换", GTK_RESPONSE_ACCEPT);
  // Replace is the default response, so pressing Enter replaces.
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_ACCEPT);
  // The box has already formatted these names into its text, so they can be freed here.
  g_free(name);
  g_free(folder_path);
  g_free(folder);

  struct Question {
    Pending* pending;
    std::string path;
    std::string typed;
  };
  g_signal_connect_data(
      box, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
        // Destroying the box releases the question, so what it holds is taken first.
        const Question question = *static_cast<Question*>(data);
        gtk_widget_destroy(GTK_WIDGET(dialog));
        // Only Replace answers with the path. Cancel or closing the box returns to the chooser and
        // leaves the Pending waiting.
        if (response == GTK_RESPONSE_ACCEPT) {
          answer(question.pending, question.path);
          return;
        }
        return_to_chooser(question.pending, question.typed);
      }),
      new Question{pending, path, typed},
      +[](gpointer data, GClosure*) { delete static_cast<Question*>(data); }, GConnectFlags{});
  gtk_widget_show_all(box);
}

// Runs for every response of the chooser, including responses after it is shown again. Cancel, a
// closed chooser, or an accept without a filename gives nullopt and answers at once; an open
// answers the filename as it is. For a save, judge_save_path decides the outcome. kNoName and
// kFolder are refused with a warning, and kReplace asks first. Only kWrite answers here, with
// choice.path, which can differ from the typed text.
void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  std::optional<std::string> path;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      path = chosen;
      g_free(chosen);
    }
  }
  if (path && pending->request.save) {
    const std::string typed = *path;
    SaveChoice choice = judge_save_path(typed, chosen_extensions(*pending));
    switch (choice.kind) {
      case SaveChoice::Kind::kNoName:
        refuse_name(pending, typed, "文件名不能只由点和空格组成。", "请换一个文件名。");
        return;
      case SaveChoice::Kind::kFolder: {
        // The refusal names the folder through choice.path, the path that would be written, while
        // typed is kept to refill the chooser.
        gchar* name = g_path_get_basename(choice.path.c_str());
        gchar* folder_path = g_path_get_dirname(choice.path.c_str());
        gchar* folder = g_path_get_basename(folder_path);
        const std::string message = std::string("「") + name + "」是一个文件夹，请换一个文件名。";
        const std::string detail =
            std::string("文件夹「") + folder + "」中已有同名的文件夹，文件不能替换它。";
        g_free(name);
        g_free(folder_path);
        g_free(folder);
        refuse_name(pending, typed, message, detail);
        return;
      }
      case SaveChoice::Kind::kReplace:
        ask_before_replacing(pending, choice.path, typed);
        return;
      case SaveChoice::Kind::kWrite:
        path = std::move(choice.path);
        break;
    }
  }
  answer(pending, std::move(path));
}

// Runs on the main thread through g_main_context_invoke and returns G_SOURCE_REMOVE, so that if it
// was queued as an idle source it runs only once. Without a title it uses a fixed open or save
// title.
gboolean show_dialog(gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  const DialogRequest& request = pending->request;
  const bool save = request.save;
  const std::string title = !request.title.empty() ? request.title : save ? "保存文件" : "打开文件";
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), active_window(), save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
      save ? "保存" : "打开", "取消");
  pending->dialog = dialog;
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // The plugin answers one path, so one file is all the chooser offers.
  gtk_file_chooser_set_select_multiple(chooser, FALSE);
  // Saving over a file is confirmed by on_response, for the name that is written.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, FALSE);

  for (const auto& filter : request.filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const auto& extension : filter.extensions) {
      // An extension of "*" stays a plain wildcard. pattern_for would give "*.[*]", which matches
      // only a literal asterisk.
      gtk_file_filter_add_pattern(gtk_filter, extension == "*" ? "*" : pattern_for(extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, gtk_filter);
    // Kept in the order of request.filters, so chosen_extensions can map the chooser's filter back
    // to its extensions.
    pending->filters.push_back(gtk_filter);
  }

  // An existing folder opens the chooser there. Otherwise an absolute path sets its folder; a save
  // takes the last part as the name to edit, and an open preselects the file. A relative
  // suggestion such as "backup.db" only fills the save name, and an open ignores it.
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

  // Connected once; later showings of the chooser reuse this handler and this Pending.
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  return G_SOURCE_REMOVE;
}

// Freed by the box's response handler after the box is destroyed.
struct PendingMessage {
  DialogMessage message;
  std::promise<void> closed;
};

gboolean show_message_box(gpointer data) {
  auto* pending = static_cast<PendingMessage*>(data);
  const DialogMessage& message = pending->message;
  // An empty or unrecognised kind shows as information.
  const GtkMessageType type = message.kind == "warning" ? GTK_MESSAGE_WARNING
                              : message.kind == "error" ? GTK_MESSAGE_ERROR
                                                        : GTK_MESSAGE_INFO;
  GtkWidget* box = gtk_message_dialog_new(active_window(), GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s",
                                          message.message.c_str());
  gtk_dialog_add_button(GTK_DIALOG(box), "确定", GTK_RESPONSE_OK);
  gtk_window_set_title(GTK_WINDOW(box), message.title.c_str());
  // The box is destroyed before the promise is set, so the waiting worker returns only once the
  // box is gone.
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

// The future is taken before the invoke, because once the box answers, the response handler frees
// PendingMessage. This blocks the calling worker until the box is dismissed and always reports
// success.
Status GtkDialogBackend::show_message(const DialogMessage& message) {
  auto* pending = new PendingMessage{message, {}};
  std::future<void> closed = pending->closed.get_future();
  g_main_context_invoke(nullptr, show_message_box, pending);
  closed.get();
  return ok_status();
}

// Copies the request into the Pending. The future is taken before the Pending is handed over,
// because answer() frees it on the main thread. The worker then blocks until on_response or a
// confirmation box answers.
std::optional<std::string> GtkDialogBackend::pick(const DialogRequest& request) {
  auto* pending = new Pending{request, {}, nullptr, {}};
  std::future<std::optional<std::string>> answer = pending->answer.get_future();
  // GTK belongs to the main thread; this worker only waits.
  g_main_context_invoke(nullptr, show_dialog, pending);
  return answer.get();
}

}  // namespace sedorin
