#include "webkit/paint_policy.hpp"
#include "webkit/window_input_method.hpp"

#include "support/gtk_key_event.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <locale.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace sedorin {
namespace {

TEST(PaintPolicyTest, OnlyModulesKnownToLeaveTheWindowAloneQualify) {
  for (const char* module : {"gtk-im-context-simple", "gtk-im-context-none", "ibus", "fcitx"}) {
    EXPECT_TRUE(module_leaves_window_alone(module)) << module;
  }
  // XIM takes the X window of the window it is given; an unknown module may do the same.
  for (const char* module : {"xim", "uim", "hime", "", "Xim", "ibus "}) {
    EXPECT_FALSE(module_leaves_window_alone(module)) << module;
  }
}

// GTK resolves its module once a process, from the environment it starts with: each case runs in a
// process of its own, which prints what it found.
std::string in_child(const std::vector<std::pair<const char*, const char*>>& environment,
                     const std::function<std::string()>& body) {
  int out[2];
  if (pipe(out) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    for (const char* name :
         {"GTK_IM_MODULE", "GTK_IM_MODULE_FILE", "XMODIFIERS", "LC_ALL", "LC_CTYPE", "LANG"}) {
      unsetenv(name);
    }
    for (const auto& [name, value] : environment) setenv(name, value, 1);
    std::string answer = gtk_init_check(nullptr, nullptr) ? body() : "no display";
    answer += "\n";
    const ssize_t written = write(out[1], answer.data(), answer.size());
    _exit(written == static_cast<ssize_t>(answer.size()) ? 0 : 1);
  }
  close(out[1]);
  std::string answer;
  char buffer[256];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
    answer.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!answer.empty()) answer.pop_back();
  return answer;
}

// The view's painting and the kind of input-method context it was given.
std::string view_set_up() {
  GtkWidget* view = webkit_web_view_new();
  g_object_ref_sink(view);
  paint_without_gl(WEBKIT_WEB_VIEW(view));
  WebKitWebView* web_view = WEBKIT_WEB_VIEW(view);
  const bool never = webkit_settings_get_hardware_acceleration_policy(
                         webkit_web_view_get_settings(web_view)) == WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
  WebKitInputMethodContext* context = webkit_web_view_get_input_method_context(web_view);
  const std::string kind = context != nullptr && g_str_equal(G_OBJECT_TYPE_NAME(context), "SedorinWindowIm")
                               ? "toplevel's context"
                               : "webkit's context";
  g_object_unref(view);
  return std::string(never ? "no gl, " : "gl, ") + kind;
}

class InputModuleTest : public ::testing::Test {
 protected:
  // A desktop whose only input-method module is GTK's XIM, as Debian installs it: the default for
  // Chinese, Japanese, Korean and Thai locales.
  void SetUp() override {
    char name[] = "/tmp/paint-policy-test.XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    cache_ = name;
    std::ofstream(cache_) << "\"" SEDORIN_GTK_XIM_MODULE "\"\n"
                          << "\"xim\" \"X Input Method\" \"gtk30\" \"/usr/share/locale\" \"ko:ja:th:zh\"\n";
  }
  void TearDown() override { std::remove(cache_.c_str()); }

  std::string cache_;
};

TEST_F(InputModuleTest, ResolvesTheModuleAsGtkDoesAndHandsAnUnknownOneTheToplevel) {
  struct Case {
    const char* desktop;
    std::vector<std::pair<const char*, const char*>> environment;
    const char* module;
    const char* set_up;
  };
  const std::vector<Case> cases = {
      {"GTK_IM_MODULE=xim",
       {{"GTK_IM_MODULE", "xim"}, {"LANG", "C.UTF-8"}},
       "xim",
       "no gl, toplevel's context"},
      {"GTK_IM_MODULE=xim with an XIM server named",
       {{"GTK_IM_MODULE", "xim"}, {"XMODIFIERS", "@im=fcitx"}, {"LANG", "C.UTF-8"}},
       "xim",
       "no gl, toplevel's context"},
      {"GTK's built-in module asked for",
       {{"GTK_IM_MODULE", "gtk-im-context-simple"}, {"LANG", "zh_CN.UTF-8"}},
       "gtk-im-context-simple",
       "no gl, webkit's context"},
      {"a module asked for but not installed falls back to the locale's",
       {{"GTK_IM_MODULE", "ibus"}, {"LANG", "C.UTF-8"}},
       "gtk-im-context-simple",
       "no gl, webkit's context"},
      {"C.UTF-8 and no module asked for",
       {{"LANG", "C.UTF-8"}},
       "gtk-im-context-simple",
       "no gl, webkit's context"},
  };
  for (const Case& c : cases) {
    auto environment = c.environment;
    environment.emplace_back("GTK_IM_MODULE_FILE", cache_.c_str());
    EXPECT_EQ(in_child(environment, [] { return input_module_in_use() + " " + view_set_up(); }),
              std::string(c.module) + " " + c.set_up)
        << c.desktop;
  }
}

TEST_F(InputModuleTest, AChineseLocaleWithNoOtherModuleGetsXim) {
  locale_t chinese = newlocale(LC_CTYPE_MASK, "zh_CN.UTF-8", nullptr);
  if (chinese == nullptr) GTEST_SKIP() << "zh_CN.UTF-8 is not generated here (scripts/setup generates it)";
  freelocale(chinese);
  EXPECT_EQ(in_child({{"LANG", "zh_CN.UTF-8"}, {"GTK_IM_MODULE_FILE", cache_.c_str()}},
                     [] { return input_module_in_use() + " " + view_set_up(); }),
            "xim no gl, toplevel's context");
}

// A window holding a web view, shown and realized, and a key press on the view's own window.
struct Shown {
  GtkWidget* window;
  GtkWidget* view;
};

Shown shown_view() {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_window_set_default_size(GTK_WINDOW(window), 300, 200);
  gtk_widget_show_all(window);
  while (gtk_events_pending()) gtk_main_iteration();
  return {window, view};
}

GdkEvent* key_press(GtkWidget* view, guint keyval) {
  return testing_support::new_key_event(gtk_widget_get_window(view), GDK_KEY_PRESS, keyval);
}

// Focuses the context, places its cursor and types an "a" through it: what a click into a field
// and a key do. Prints whether the view's window is still drawn inside its toplevel, and the text
// the context committed.
std::string type_through(WebKitInputMethodContext* context, GtkWidget* view) {
  std::string committed;
  g_signal_connect(context, "committed",
                   G_CALLBACK(+[](WebKitInputMethodContext*, const char* text, gpointer out) {
                     *static_cast<std::string*>(out) += text;
                   }),
                   &committed);
  webkit_input_method_context_notify_focus_in(context);
  webkit_input_method_context_notify_cursor_area(context, 10, 10, 2, 16);
  GdkEvent* event = key_press(view, GDK_KEY_a);
  webkit_input_method_context_filter_key_event(context, &event->key);
  gdk_event_free(event);
  while (gtk_events_pending()) gtk_main_iteration();
  const bool native = gdk_window_has_native(gtk_widget_get_window(view));
  g_signal_handlers_disconnect_by_data(context, &committed);
  return std::string(native ? "native" : "inside") + " [" + committed + "]";
}

TEST(WindowInputMethodTest, XimKeepsTheViewsWindowInsideItsToplevel) {
  const auto through = [](bool toplevel) {
    return [toplevel] {
      Shown shown = shown_view();
      std::string seen;
      if (toplevel) {
        WebKitInputMethodContext* context = window_input_method_new(shown.view);
        seen = type_through(context, shown.view);
        g_object_unref(context);
      } else {
        // What WebKit's own context does: the view's own window for the client.
        GtkIMContext* im = gtk_im_multicontext_new();
        gtk_im_context_set_client_window(im, gtk_widget_get_window(shown.view));
        gtk_im_context_focus_in(im);
        GdkEvent* event = key_press(shown.view, GDK_KEY_a);
        gtk_im_context_filter_keypress(im, &event->key);
        gdk_event_free(event);
        seen = gdk_window_has_native(gtk_widget_get_window(shown.view)) ? "native" : "inside";
        g_object_unref(im);
      }
      gtk_widget_destroy(shown.window);
      return seen;
    };
  };
  const std::vector<std::pair<const char*, const char*>> xim = {{"GTK_IM_MODULE", "xim"},
                                                                {"LANG", "C.UTF-8"}};
  // The fault this guards against: handed the view's own window, XIM makes it native.
  EXPECT_EQ(in_child(xim, through(false)), "native");
  // Without a server XIM still commits what is typed.
  EXPECT_EQ(in_child(xim, through(true)), "inside [a]");
}

TEST(WindowInputMethodTest, TextTypedThroughTheToplevelsContextIsCommitted) {
  EXPECT_EQ(in_child({{"GTK_IM_MODULE", "gtk-im-context-simple"}, {"LANG", "C.UTF-8"}},
                     [] {
                       Shown shown = shown_view();
                       WebKitInputMethodContext* context = window_input_method_new(shown.view);
                       std::string seen = type_through(context, shown.view);
                       g_object_unref(context);
                       gtk_widget_destroy(shown.window);
                       return seen;
                     }),
            "inside [a]");
}

}  // namespace
}  // namespace sedorin
