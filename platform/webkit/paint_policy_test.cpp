#include "webkit/paint_policy.hpp"
#include "webkit/window_input_method.hpp"

#include "support/gtk_key_event.hpp"

#include <dlfcn.h>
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
         {"GTK_IM_MODULE", "GTK_IM_MODULE_FILE", "XMODIFIERS", "LC_ALL", "LC_CTYPE", "LANG", "GDK_SCALE"}) {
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

// A GTK input-method module cache of the tests' own holding `lines`, or "" when none could be made;
// the caller removes it.
std::string module_cache(const std::string& lines) {
  char name[] = "/tmp/im-modules.XXXXXX";
  const int fd = mkstemp(name);
  if (fd < 0) return {};
  close(fd);
  std::ofstream(name) << lines;
  return name;
}

class InputModuleTest : public ::testing::Test {
 protected:
  // A desktop whose only input-method module is GTK's XIM, as Debian installs it: the default for
  // Chinese, Japanese, Korean and Thai locales.
  void SetUp() override {
    cache_ = module_cache("\"" SEDORIN_GTK_XIM_MODULE
                          "\"\n"
                          "\"xim\" \"X Input Method\" \"gtk30\" \"/usr/share/locale\" \"ko:ja:th:zh\"\n");
    ASSERT_FALSE(cache_.empty());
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

// A press and a release of the first mouse button in the view, as a click into another field of the
// page.
void click_into(GtkWidget* view) {
  for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
    GdkEvent* event = gdk_event_new(type);
    event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(view)));
    event->button.button = 1;
    event->button.x = 20;
    event->button.y = 20;
    event->button.time = GDK_CURRENT_TIME;
    gdk_event_set_device(event,
                         gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_widget_event(view, event);
    gdk_event_free(event);
  }
}

// Gathers what `context` commits into `out`; disconnected by `out`.
void collect_commits(WebKitInputMethodContext* context, std::string* out) {
  g_signal_connect(context, "committed",
                   G_CALLBACK(+[](WebKitInputMethodContext*, const char* text, gpointer into) {
                     *static_cast<std::string*>(into) += text;
                   }),
                   out);
}

// Types `keys` through the context, a blank as the space bar and a line break as Enter.
void type_keys(WebKitInputMethodContext* context, GtkWidget* view, const char* keys) {
  for (const char* key = keys; *key != '\0'; ++key) {
    GdkEvent* event = key_press(view, *key == ' '    ? GDK_KEY_space
                                      : *key == '\n' ? GDK_KEY_Return
                                                     : gdk_unicode_to_keyval(static_cast<guint32>(*key)));
    webkit_input_method_context_filter_key_event(context, &event->key);
    gdk_event_free(event);
  }
}

// Hands the context the key press of key code 0 by which Xlib delivers an XIM server's commit.
void deliver_late_answer(WebKitInputMethodContext* context, GtkWidget* view) {
  GdkEvent* carrier = key_press(view, GDK_KEY_VoidSymbol);
  carrier->key.hardware_keycode = 0;
  webkit_input_method_context_filter_key_event(context, &carrier->key);
  gdk_event_free(carrier);
}

// Focuses the context, places its cursor and types an "a" through it: what a click into a field
// and a key do. Prints whether the view's window is still drawn inside its toplevel, and the text
// the context committed.
std::string type_through(WebKitInputMethodContext* context, GtkWidget* view) {
  std::string committed;
  collect_commits(context, &committed);
  webkit_input_method_context_notify_focus_in(context);
  webkit_input_method_context_notify_cursor_area(context, 10, 10, 2, 16);
  type_keys(context, view, "a");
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

// The input method the context hands its calls to: a module of the tests' own that writes down
// what it is told and composes as an XIM server that draws its composition itself (see
// recording_im_module.cpp).
class RecordedInputMethodTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cache_ = module_cache("\"" SEDORIN_RECORDING_IM_MODULE
                          "\"\n\"recording\" \"Recording\" \"\" \"\" \"*\"\n"
                          "\"xim\" \"Recording in XIM's place\" \"\" \"\" \"\"\n");
    ASSERT_FALSE(cache_.empty());
  }
  void TearDown() override { std::remove(cache_.c_str()); }

  // Runs `body` in a process of its own under the module `module` ("xim": the tests' module in the
  // place of GTK's XIM) and the window scale `scale`.
  std::string run(const std::function<std::string()>& body, const char* module = "recording",
                  const char* scale = "1") const {
    return in_child(
        {{"GTK_IM_MODULE", module},
         {"GTK_IM_MODULE_FILE", cache_.c_str()},
         {"LANG", "C.UTF-8"},
         {"GDK_SCALE", scale}},
        [&body] {
          g_log_set_handler(nullptr, static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
                            count_complaint, nullptr);
          for (const char* domain : {"Gtk", "Gdk", "GLib", "GLib-GObject"}) {
            g_log_set_handler(domain, static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
                              count_complaint, nullptr);
          }
          std::string seen = body();
          return seen + (complaints_ > 0 ? " +" + std::to_string(complaints_) + " warnings" : "");
        });
  }

  // A function of the module, once GTK has loaded it (it stays loaded); null before.
  template <typename Function>
  static Function module_function(const char* name) {
    void* module = dlopen(SEDORIN_RECORDING_IM_MODULE, RTLD_NOW | RTLD_NOLOAD);
    if (module == nullptr) return nullptr;
    auto function = reinterpret_cast<Function>(dlsym(module, name));
    dlclose(module);
    return function;
  }

  // What the module was told since the last look, one call a line.
  static std::string recorded() {
    auto log = module_function<const char* (*)()>("recording_im_log");
    return log != nullptr ? log() : "module not loaded";
  }

  // Makes the module commit a word as it loses the focus, as some XIM servers do, or drop it.
  static void commit_on_focus_out(bool commit) {
    auto set = module_function<void (*)(gboolean)>("recording_im_commit_on_focus_out");
    ASSERT_NE(set, nullptr);
    set(commit ? TRUE : FALSE);
  }

  // Makes the module answer space with its word later, carried by a key press of key code 0, as a
  // server does that is slow to read the key, or at once.
  static void pick_late(bool late) {
    auto set = module_function<void (*)(gboolean)>("recording_im_pick_late");
    ASSERT_NE(set, nullptr);
    set(late ? TRUE : FALSE);
  }

  // Commits `text` from the module's newest context with no key press, as a handwriting pad does.
  static void commit_without_key(const char* text) {
    auto commit = module_function<void (*)(const char*)>("recording_im_commit");
    ASSERT_NE(commit, nullptr);
    commit(text);
  }

  // The lines of the record that start with `prefix`, joined by spaces.
  static std::string recorded(const std::string& prefix) {
    std::string picked;
    const std::string all = recorded();
    for (std::size_t start = 0, end; start < all.size(); start = end + 1) {
      end = all.find('\n', start);
      const std::string line = all.substr(start, end - start);
      if (line.compare(0, prefix.size(), prefix) == 0) picked += (picked.empty() ? "" : " ") + line;
    }
    return picked;
  }

  static void settle() {
    while (gtk_events_pending()) gtk_main_iteration();
  }

  static void count_complaint(const gchar*, GLogLevelFlags, const gchar*, gpointer) { ++complaints_; }
  static inline int complaints_ = 0;

  std::string cache_;
};

// WebKit hands the caret's area in the view's coordinates with the view's allocation added, that
// is in the coordinates of the window the view is allocated in; the input method reads it in its
// client window's, the toplevel's. GTK's XIM module reads it in the X window's device pixels.
TEST_F(RecordedInputMethodTest, TheCaretAreaReachesTheInputMethodInTheToplevelsCoordinates) {
  struct Case {
    const char* layout;
    int view_left, view_top;  // The view's margins in its parent.
    bool in_windowed_box;     // The parent is an event box with a window of its own at (25, 15).
    const char* module;
    const char* scale;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"the view filling its toplevel", 0, 0, false, "recording", "1", "cursor=10,20,2,16"},
      {"the view with a margin", 40, 30, false, "recording", "1", "cursor=50,50,2,16"},
      {"the view with a margin in a box with a window of its own", 40, 30, true, "recording", "1",
       "cursor=75,65,2,16"},
      {"a module reading application pixels, at scale 2", 40, 30, true, "recording", "2",
       "cursor=75,65,2,16"},
      {"XIM at scale 1", 40, 30, false, "xim", "1", "cursor=50,50,2,16"},
      {"XIM at scale 2, the view filling its toplevel", 0, 0, false, "xim", "2", "cursor=20,40,4,32"},
      {"XIM at scale 2, the view in a box with a window of its own", 40, 30, true, "xim", "2",
       "cursor=150,130,4,32"},
  };
  for (const Case& c : cases) {
    const std::string seen = run(
        [&c] {
          GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
          GtkWidget* view = webkit_web_view_new();
          gtk_widget_set_margin_start(view, c.view_left);
          gtk_widget_set_margin_top(view, c.view_top);
          if (c.in_windowed_box) {
            GtkWidget* box = gtk_event_box_new();
            gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), TRUE);
            gtk_widget_set_margin_start(box, 25);
            gtk_widget_set_margin_top(box, 15);
            gtk_container_add(GTK_CONTAINER(box), view);
            gtk_container_add(GTK_CONTAINER(window), box);
          } else {
            gtk_container_add(GTK_CONTAINER(window), view);
          }
          gtk_window_set_default_size(GTK_WINDOW(window), 300, 200);
          gtk_widget_show_all(window);
          settle();
          WebKitInputMethodContext* context = window_input_method_new(view);
          webkit_input_method_context_notify_focus_in(context);
          GtkAllocation allocation;
          gtk_widget_get_allocation(view, &allocation);
          recorded();
          // The caret at (10, 20) of the page, as WebKit reports it.
          webkit_input_method_context_notify_cursor_area(context, 10 + allocation.x, 20 + allocation.y, 2,
                                                         16);
          std::string cursor = recorded("cursor=");
          g_object_unref(context);
          gtk_widget_destroy(window);
          return cursor;
        },
        c.module, c.scale);
    EXPECT_EQ(seen, c.expected) << c.layout;
  }
}

TEST_F(RecordedInputMethodTest, TheFieldsPurposeAndHintsReachTheInputMethod) {
  const std::string told = run([] {
    Shown shown = shown_view();
    WebKitInputMethodContext* context = window_input_method_new(shown.view);
    webkit_input_method_context_notify_focus_in(context);
    std::string seen;
    const auto last = [](const std::string& lines) { return lines.substr(lines.rfind(' ') + 1); };
    const std::vector<std::pair<WebKitInputPurpose, const char*>> purposes = {
        {WEBKIT_INPUT_PURPOSE_NUMBER, "number"},       {WEBKIT_INPUT_PURPOSE_DIGITS, "digits"},
        {WEBKIT_INPUT_PURPOSE_PHONE, "phone"},         {WEBKIT_INPUT_PURPOSE_URL, "url"},
        {WEBKIT_INPUT_PURPOSE_EMAIL, "email"},         {WEBKIT_INPUT_PURPOSE_PASSWORD, "password"},
        {WEBKIT_INPUT_PURPOSE_FREE_FORM, "free form"},
    };
    for (const auto& [purpose, name] : purposes) {
      recorded();
      webkit_input_method_context_set_input_purpose(context, purpose);
      seen += std::string(name) + ":" + last(" " + recorded("purpose=")) + " ";
    }
    const std::vector<std::pair<int, const char*>> hints = {
        {WEBKIT_INPUT_HINT_SPELLCHECK, "spellcheck"},
        {WEBKIT_INPUT_HINT_LOWERCASE | WEBKIT_INPUT_HINT_INHIBIT_OSK, "lowercase, no keyboard"},
        {WEBKIT_INPUT_HINT_UPPERCASE_CHARS | WEBKIT_INPUT_HINT_UPPERCASE_WORDS |
             WEBKIT_INPUT_HINT_UPPERCASE_SENTENCES,
         "uppercase"},
        {WEBKIT_INPUT_HINT_NONE, "none"},
    };
    for (const auto& [hint, name] : hints) {
      recorded();
      webkit_input_method_context_set_input_hints(context, static_cast<WebKitInputHints>(hint));
      seen += std::string(name) + ":" + last(" " + recorded("hints=")) + " ";
    }
    g_object_unref(context);
    gtk_widget_destroy(shown.window);
    return seen;
  });
  const auto purpose = [](GtkInputPurpose value) { return "purpose=" + std::to_string(value); };
  const auto hints = [](int value) { return "hints=" + std::to_string(value); };
  EXPECT_EQ(told,
            "number:" + purpose(GTK_INPUT_PURPOSE_NUMBER) + " digits:" + purpose(GTK_INPUT_PURPOSE_DIGITS) +
                " phone:" + purpose(GTK_INPUT_PURPOSE_PHONE) + " url:" + purpose(GTK_INPUT_PURPOSE_URL) +
                " email:" + purpose(GTK_INPUT_PURPOSE_EMAIL) + " password:" +
                purpose(GTK_INPUT_PURPOSE_PASSWORD) + " free form:" + purpose(GTK_INPUT_PURPOSE_FREE_FORM) +
                " spellcheck:" + hints(GTK_INPUT_HINT_SPELLCHECK) + " lowercase, no keyboard:" +
                hints(GTK_INPUT_HINT_LOWERCASE | GTK_INPUT_HINT_INHIBIT_OSK | GTK_INPUT_HINT_NO_SPELLCHECK) +
                " uppercase:" +
                hints(GTK_INPUT_HINT_UPPERCASE_CHARS | GTK_INPUT_HINT_UPPERCASE_WORDS |
                      GTK_INPUT_HINT_UPPERCASE_SENTENCES | GTK_INPUT_HINT_NO_SPELLCHECK) +
                " none:" + hints(GTK_INPUT_HINT_NO_SPELLCHECK) + " ");
}

// A view moved into another toplevel, its first one destroyed: the input method is never left
// holding a window that is gone, and is given the new toplevel's.
TEST_F(RecordedInputMethodTest, TheClientWindowFollowsTheViewsToplevel) {
  const std::string seen = run([] {
    std::vector<std::pair<GdkWindow*, std::string>> names;
    // The client window the module was last given in `calls`, by name.
    const auto last_client = [&names](const std::string& calls) {
      const std::size_t at = calls.rfind("client=");
      if (at == std::string::npos) return std::string("unchanged");
      const std::string line = calls.substr(at, calls.find('\n', at) - at);
      for (const auto& [window, name] : names) {
        char given[64];
        std::snprintf(given, sizeof given, "client=%p", static_cast<void*>(window));
        if (line == given) return name;
      }
      return line;
    };
    Shown first = shown_view();
    names.emplace_back(gtk_widget_get_window(first.window), "first");
    WebKitInputMethodContext* context = window_input_method_new(first.view);
    webkit_input_method_context_notify_focus_in(context);
    std::string told = "shown: " + last_client(recorded());
    GtkWidget* second = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_ref(first.view);
    gtk_container_remove(GTK_CONTAINER(first.window), first.view);
    told += ", taken out: " + last_client(recorded());
    gtk_container_add(GTK_CONTAINER(second), first.view);
    g_object_unref(first.view);
    gtk_widget_destroy(first.window);
    gtk_widget_show_all(second);
    settle();
    names.emplace_back(gtk_widget_get_window(second), "second");
    webkit_input_method_context_notify_focus_in(context);
    webkit_input_method_context_notify_cursor_area(context, 10, 10, 2, 16);
    const std::string calls = recorded();
    if (calls.find("stale") != std::string::npos) told += ", a window that was gone reached";
    told += ", moved: " + last_client(calls);
    gtk_widget_destroy(second);
    settle();
    told += ", destroyed: " + last_client(recorded());
    g_object_unref(context);
    return told;
  });
  EXPECT_EQ(seen, "shown: first, taken out: client=none, moved: second, destroyed: client=none");
}

// An input method that draws its composition itself (fcitx5 over XIM) leaves GTK no preedit: the
// page never knows a word is being composed. When the teacher moves to another field, the word must
// not follow into it.
TEST_F(RecordedInputMethodTest, AWordComposedOutOfGtksSightStaysOutOfTheNextField) {
  struct Case {
    const char* what;
    const char* keys;  // Letters typed before the field changes; "p" gives a preedit GTK sees.
    std::function<void(WebKitInputMethodContext*, GtkWidget*)> change;
    const char* expected;  // The calls the module got as the field changed; what space then commits.
    bool commits_on_focus_out = false;
    const char* typed_after = "";  // Letters typed once the field has changed, before space.
  };
  const auto click = [](WebKitInputMethodContext*, GtkWidget* view) { click_into(view); };
  const auto number_field = [](WebKitInputMethodContext* context, GtkWidget*) {
    webkit_input_method_context_set_input_purpose(context, WEBKIT_INPUT_PURPOSE_NUMBER);
  };
  const auto reset = [](WebKitInputMethodContext* context, GtkWidget*) {
    webkit_input_method_context_reset(context);
  };
  const std::vector<Case> cases = {
      {"a click while composing", "liming", click, "focus_out focus_in, then []"},
      {"a click after the word was committed", "liming ", click, "none, then []"},
      {"a click with nothing typed", "", click, "none, then []"},
      {"a field of another purpose focused", "xuyao", number_field, "focus_out focus_in, then []"},
      {"WebKit's reset", "liming", reset, "reset focus_out focus_in, then []"},
      // GTK sees this preedit: WebKit cancels it itself through the context's reset.
      {"a click with a preedit GTK sees", "p", click, "none, then []"},
      // Its word arrives after the page has moved to the next field.
      {"a click while composing, under an input method that commits as it loses the focus", "liming", click,
       "focus_out focus_in, then []", true},
      {"the same, and the next word typed", "liming", click, "focus_out focus_in, then [词]", true, "ci"},
  };
  for (const Case& c : cases) {
    const std::string seen = run([&c] {
      Shown shown = shown_view();
      WebKitInputMethodContext* context = window_input_method_new(shown.view);
      std::string committed;
      collect_commits(context, &committed);
      commit_on_focus_out(c.commits_on_focus_out);
      webkit_input_method_context_notify_focus_in(context);
      type_keys(context, shown.view, c.keys);
      committed.clear();
      recorded();
      c.change(context, shown.view);
      std::string calls;
      const std::string all = recorded();
      for (std::size_t start = 0, end; start < all.size(); start = end + 1) {
        end = all.find('\n', start);
        const std::string line = all.substr(start, end - start);
        if (line == "focus_out" || line == "focus_in" || line == "reset")
          calls += (calls.empty() ? "" : " ") + line;
      }
      // The input method's late answer, if any, arrives.
      settle();
      deliver_late_answer(context, shown.view);
      type_keys(context, shown.view, c.typed_after);
      type_keys(context, shown.view, " ");
      commit_on_focus_out(false);
      g_signal_handlers_disconnect_by_data(context, &committed);
      g_object_unref(context);
      gtk_widget_destroy(shown.window);
      return (calls.empty() ? "none" : calls) + ", then [" + committed + "]";
    });
    EXPECT_EQ(seen, c.expected) << c.what;
  }
}

// Text that comes with no key press (a handwriting pad, an on-screen keyboard) is the teacher's own:
// of what follows a word ended by a click, only the one late answer to it is let go, and only while
// it can still be coming.
TEST_F(RecordedInputMethodTest, TextWithoutAKeyPressIsKeptAfterAClickEndedAWord) {
  struct Case {
    const char* what;
    std::function<void(WebKitInputMethodContext*, GtkWidget*)> after_click;
  };
  const std::vector<Case> cases = {
      {"the late answer came", deliver_late_answer},
      {"the window lost the focus and got it back",
       [](WebKitInputMethodContext* context, GtkWidget*) {
         webkit_input_method_context_notify_focus_out(context);
         webkit_input_method_context_notify_focus_in(context);
       }},
      {"more than half a second passed", [](WebKitInputMethodContext*, GtkWidget*) { g_usleep(600 * 1000); }},
  };
  for (const Case& c : cases) {
    const std::string seen = run([&c] {
      Shown shown = shown_view();
      WebKitInputMethodContext* context = window_input_method_new(shown.view);
      std::string committed;
      collect_commits(context, &committed);
      commit_on_focus_out(true);
      webkit_input_method_context_notify_focus_in(context);
      type_keys(context, shown.view, "liming");
      click_into(shown.view);
      settle();
      c.after_click(context, shown.view);
      commit_without_key("李");
      commit_without_key("明");
      commit_on_focus_out(false);
      g_signal_handlers_disconnect_by_data(context, &committed);
      g_object_unref(context);
      gtk_widget_destroy(shown.window);
      return "[" + committed + "]";
    });
    EXPECT_EQ(seen, "[李明]") << c.what;
  }
}

// A server slow to read the key that picked a word answers after the teacher has clicked into
// another field: the word belongs in the field it was picked in, so it reaches the page before the
// click does. A word the click ended before it was picked still stays out of both fields.
TEST_F(RecordedInputMethodTest, AWordPickedBeforeAClickReachesThePageBeforeTheClick) {
  struct Case {
    const char* what;
    const char* keys;  // Typed before the click.
    bool late;         // The module answers space only when its late answer is delivered.
    std::function<void(WebKitInputMethodContext*, GtkWidget*)> after_click;  // Before that answer.
    const char* expected;  // What was committed, and the click's press and release as "(" and ")".
    bool commits_on_focus_out = false;
    int click_after_ms = 0;  // How long after the keys the click comes.
  };
  const auto nothing = [](WebKitInputMethodContext*, GtkWidget*) {};
  const auto type_w = [](WebKitInputMethodContext* context, GtkWidget* view) {
    type_keys(context, view, "w");
  };
  const std::vector<Case> cases = {
      {"picked with space, answered at once", "liming ", false, nothing, "词()"},
      {"picked with space, answered after the click", "liming ", true, nothing, "词()"},
      {"picked with a digit, answered after the click", "liming2", true, nothing, "词()"},
      {"picked with Enter, answered after the click", "liming\n", true, nothing, "词()"},
      // The letter is the next field's: its word comes once the click has reached the page.
      {"the same, and a letter typed after the click", "liming ", true, type_w, "词()词"},
      {"no answer within a second: the click goes on, the answer stays out of the next field", "liming ",
       true,
       [](WebKitInputMethodContext*, GtkWidget*) {
         g_usleep(1100 * 1000);
         settle();
       },
       "()"},
      {"a word still composed when the click came", "liming", false, nothing, "()", true},
      // A click a second after the pick does not wait for its answer.
      {"clicked a second after the pick", "liming ", true, nothing, "()", false, 1100},
  };
  for (const Case& c : cases) {
    const std::string seen = run([&c] {
      Shown shown = shown_view();
      WebKitInputMethodContext* context = window_input_method_new(shown.view);
      std::string page;
      collect_commits(context, &page);
      for (const char* signal : {"button-press-event", "button-release-event"}) {
        g_signal_connect(shown.view, signal, G_CALLBACK(+[](GtkWidget*, GdkEvent* event, gpointer into) {
                           *static_cast<std::string*>(into) += event->type == GDK_BUTTON_PRESS ? "(" : ")";
                           return FALSE;
                         }),
                         &page);
      }
      commit_on_focus_out(c.commits_on_focus_out);
      pick_late(c.late);
      webkit_input_method_context_notify_focus_in(context);
      type_keys(context, shown.view, c.keys);
      g_usleep(static_cast<gulong>(c.click_after_ms) * 1000);
      click_into(shown.view);
      settle();
      c.after_click(context, shown.view);
      deliver_late_answer(context, shown.view);
      settle();
      type_keys(context, shown.view, " ");
      deliver_late_answer(context, shown.view);
      settle();
      commit_on_focus_out(false);
      pick_late(false);
      g_signal_handlers_disconnect_by_data(shown.view, &page);
      g_signal_handlers_disconnect_by_data(context, &page);
      g_object_unref(context);
      gtk_widget_destroy(shown.window);
      return page;
    });
    EXPECT_EQ(seen, c.expected) << c.what;
  }
}

}  // namespace
}  // namespace sedorin
