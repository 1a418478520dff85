// The program's own page in a real window, for the smoke test and the start-up benchmark: the
// program as it is built (its four plugins, its embedded page, its policy and grants) plus one probe
// plugin, whose page scripts are the files named on the command line. A script reports through
// "probe|report"; the probe prints the report, then "done". Two more commands let a script look at
// what GTK itself draws in the window: "probe|click" clicks the window at a point of the page, as a
// mouse would (through xdotool), and "probe|native" answers what the open pop-up (a select's list)
// shows and whether its fonts have every glyph of it. Test-only: never linked into the program.
//
//   sedorin-font-probe <script.js>...
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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

// GTK belongs to the main thread; the probe's commands run on the shell's workers and wait here.
template <typename T>
T on_main_thread(std::function<T()> work) {
  struct Job {
    std::function<T()> work;
    std::promise<T> done;
  };
  Job job{std::move(work), {}};
  std::future<T> result = job.done.get_future();
  g_main_context_invoke(
      nullptr,
      [](gpointer p) -> gboolean {
        auto* j = static_cast<Job*>(p);
        j->done.set_value(j->work());
        return G_SOURCE_REMOVE;
      },
      &job);
  return result.get();
}

// The program's window: the toplevel whose child is the web view.
GtkWidget* web_view_of_main_window() {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWidget* view = nullptr;
  for (GList* l = toplevels; l != nullptr && view == nullptr; l = l->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
    if (child != nullptr && std::string(G_OBJECT_TYPE_NAME(child)) == "WebKitWebView") view = child;
  }
  g_list_free(toplevels);
  return view;
}

// The texts a pop-up shows, each with the widget that draws it: its labels and its list rows.
void collect_texts(GtkWidget* widget, std::vector<std::pair<GtkWidget*, std::string>>& out) {
  if (GTK_IS_LABEL(widget)) {
    const char* text = gtk_label_get_text(GTK_LABEL(widget));
    if (text != nullptr && *text != '\0') out.emplace_back(widget, text);
  } else if (GTK_IS_TREE_VIEW(widget)) {
    GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(widget));
    int column = -1;
    for (int c = 0; model != nullptr && c < gtk_tree_model_get_n_columns(model) && column < 0; ++c) {
      if (gtk_tree_model_get_column_type(model, c) == G_TYPE_STRING) column = c;
    }
    GtkTreeIter row;
    for (bool more = column >= 0 && gtk_tree_model_get_iter_first(model, &row); more;
         more = gtk_tree_model_iter_next(model, &row)) {
      gchar* text = nullptr;
      gtk_tree_model_get(model, &row, column, &text, -1);
      if (text != nullptr && *text != '\0') out.emplace_back(widget, text);
      g_free(text);
    }
  }
  if (GTK_IS_CONTAINER(widget)) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* l = children; l != nullptr; l = l->next) collect_texts(GTK_WIDGET(l->data), out);
    g_list_free(children);
  }
}

int han_count(const std::string& text) {
  int count = 0;
  for (const gchar* p = text.c_str(); *p != '\0'; p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    if (c >= 0x4E00 && c <= 0x9FFF) ++count;
  }
  return count;
}

// "rows=<n> texts=<a|b|...> han=<n> unknown=<n> fonts=<family,...>", or "no pop-up". A glyph the
// fonts lack is what Pango draws as a box; the fonts are those Pango chose for the texts.
std::string describe_popup() {
  GList* toplevels = gtk_window_list_toplevels();
  std::vector<std::pair<GtkWidget*, std::string>> texts;
  GtkWidget* popup = nullptr;
  for (GList* l = toplevels; l != nullptr; l = l->next) {
    GtkWidget* window = GTK_WIDGET(l->data);
    if (gtk_window_get_window_type(GTK_WINDOW(window)) != GTK_WINDOW_POPUP || !gtk_widget_get_mapped(window))
      continue;
    const std::size_t before = texts.size();
    collect_texts(window, texts);
    if (texts.size() > before) popup = window;
  }
  g_list_free(toplevels);
  if (popup == nullptr) return "no pop-up";

  std::string joined;
  std::vector<std::string> fonts;
  int han = 0;
  int unknown = 0;
  for (const auto& [widget, text] : texts) {
    joined += (joined.empty() ? "" : "|") + text;
    han += han_count(text);
    PangoLayout* layout = gtk_widget_create_pango_layout(widget, text.c_str());
    unknown += pango_layout_get_unknown_glyphs_count(layout);
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    do {
      PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
      if (run == nullptr) continue;
      PangoFontDescription* description = pango_font_describe(run->item->analysis.font);
      const std::string family = pango_font_description_get_family(description);
      pango_font_description_free(description);
      if (std::find(fonts.begin(), fonts.end(), family) == fonts.end()) fonts.push_back(family);
    } while (pango_layout_iter_next_run(iter));
    pango_layout_iter_free(iter);
    g_object_unref(layout);
  }
  std::string families;
  for (const auto& family : fonts) families += (families.empty() ? "" : ",") + family;

  // A picture of the pop-up as it is on screen, for a person to look at.
  if (const char* shot = g_getenv("SEDORIN_PROBE_POPUP_SHOT")) {
    GdkWindow* window = gtk_widget_get_window(popup);
    GdkPixbuf* pixels =
        gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window), gdk_window_get_height(window));
    if (pixels != nullptr) {
      gdk_pixbuf_save(pixels, shot, "png", nullptr, nullptr);
      g_object_unref(pixels);
    }
  }
  return "rows=" + std::to_string(texts.size()) + " texts=" + joined + " han=" + std::to_string(han) +
         " unknown=" + std::to_string(unknown) + " fonts=" + families;
}

void register_probe(sedorin::Router& router) {
  router.add("probe|report", [](const sedorin::IpcRequest& request) -> sedorin::Result<sedorin::IpcResponse> {
    std::printf("%s\ndone\n", request.body.c_str());
    std::fflush(stdout);
    return sedorin::IpcResponse::json(nullptr);
  });
  // Body: {"x":..,"y":..} in page pixels. A real pointer click, so WebKit treats it as the user's.
  router.add("probe|click", [](const sedorin::IpcRequest& request) -> sedorin::Result<sedorin::IpcResponse> {
    const auto point = nlohmann::json::parse(request.body, nullptr, false);
    if (!point.is_object() || !point["x"].is_number_integer() || !point["y"].is_number_integer()) {
      return sedorin::make_error(sedorin::ErrorCategory::kBadRequest, "probe|click wants {x, y}");
    }
    const auto [x, y] = on_main_thread<std::pair<int, int>>([&point] {
      GtkWidget* view = web_view_of_main_window();
      if (view == nullptr) return std::pair{-1, -1};
      int origin_x = 0;
      int origin_y = 0;
      gdk_window_get_origin(gtk_widget_get_window(view), &origin_x, &origin_y);
      GtkAllocation place;
      gtk_widget_get_allocation(view, &place);
      return std::pair{origin_x + place.x + point["x"].get<int>(),
                       origin_y + place.y + point["y"].get<int>()};
    });
    if (x < 0) return sedorin::make_error(sedorin::ErrorCategory::kFailed, "no window");
    const std::string command =
        "xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click 1";
    gint status = 0;
    if (!g_spawn_command_line_sync(command.c_str(), nullptr, nullptr, &status, nullptr) || status != 0) {
      return sedorin::make_error(sedorin::ErrorCategory::kFailed, "xdotool failed");
    }
    return sedorin::IpcResponse::json(nullptr);
  });
  router.add("probe|native", [](const sedorin::IpcRequest&) -> sedorin::Result<sedorin::IpcResponse> {
    return sedorin::IpcResponse::text(on_main_thread<std::string>(describe_popup));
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
