#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "shell/instance.hpp"
#include "webkit/instance_window.hpp"

namespace sedorin {
namespace {

// How long a second start waits for the running application's answer. Started at the same moment,
// the application answers only once its window exists, which a busy machine can take seconds to make.
constexpr int kForwardTimeoutMs = 20000;
// The least width of a notice, in pixels at the desktop's scale.
constexpr int kNoticeWidth = 420;

struct Instance {
  bool display_open = false;
  // The desktop's start-up notification this process was started with, if any. GTK takes it out of
  // the environment when it opens the display; a start that forwards hands it on, so that the running
  // window may take the focus and the launcher stops showing a start in progress.
  std::optional<std::string> startup_id;
  // Kept while the process lives: it holds the application identifier on the session bus.
  GtkApplication* application = nullptr;
  GtkWindow* window = nullptr;
};

Instance& instance() {
  static Instance state;
  return state;
}

// A later start asked for the application. GtkApplication has already taken the start-up
// notification it passed on, so presenting uses that start's time to claim the focus.
void on_activate(GApplication*, gpointer) {
  if (instance().window != nullptr) gtk_window_present(instance().window);
}

enum class Forward { kAnswered, kTimedOut, kFailed };

// Asks the application that holds the identifier to present its window, as a remote
// g_application_activate() would, but waits for its answer: a start whose request went nowhere
// must not end quietly.
Forward forward_activation(GApplication* remote) {
  GDBusConnection* bus = g_application_get_dbus_connection(remote);
  const char* path = g_application_get_dbus_object_path(remote);
  if (bus == nullptr || path == nullptr) return Forward::kFailed;
  GVariantBuilder platform;
  g_variant_builder_init(&platform, G_VARIANT_TYPE_VARDICT);
  if (instance().startup_id) {
    g_variant_builder_add(&platform, "{sv}", "desktop-startup-id",
                          g_variant_new_string(instance().startup_id->c_str()));
  }
  GError* error = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(bus, g_application_get_application_id(remote), path, "org.gtk.Application",
                                  "Activate", g_variant_new("(a{sv})", &platform), nullptr,
                                  G_DBUS_CALL_FLAGS_NO_AUTO_START, kForwardTimeoutMs, nullptr, &error);
  if (reply != nullptr) {
    g_variant_unref(reply);
    return Forward::kAnswered;
  }
  const bool timed_out = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
  std::fprintf(stderr, "the running application did not answer: %s\n", error->message);
  g_error_free(error);
  return timed_out ? Forward::kTimedOut : Forward::kFailed;
}

}  // namespace

Status open_display(const std::string& application_id) {
  Instance& state = instance();
  if (state.display_open) return ok_status();
  // Docks and menus find the window's desktop entry by these names; on Wayland GTK 3 sends the
  // program name as the app id, and ignores the window icon.
  if (!application_id.empty()) g_set_prgname(application_id.c_str());
  if (const char* id = std::getenv("DESKTOP_STARTUP_ID");
      id != nullptr && *id != '\0' && g_utf8_validate(id, -1, nullptr)) {
    state.startup_id = id;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    return make_error(ErrorCategory::kFailed, "cannot open the display (is DISPLAY set?)");
  }
  if (!application_id.empty()) gdk_set_program_class(application_id.c_str());
  state.display_open = true;
  return ok_status();
}

InstanceClaim claim_instance(const std::string& application_id) {
  Instance& state = instance();
  if (state.application != nullptr || !g_application_id_is_valid(application_id.c_str())) {
    return InstanceClaim::kFirst;
  }
  // Tried again when the holder went away while it was asked: its window closed just before.
  for (int attempt = 0; attempt < 2; ++attempt) {
    GtkApplication* application = gtk_application_new(application_id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(application, "activate", G_CALLBACK(on_activate), nullptr);
    // Without a session bus this succeeds, as the only process GLib knows of. A holder that does not
    // answer GLib's own question makes it fail.
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(application), nullptr, &error)) {
      const bool timed_out = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
      std::fprintf(stderr, "the application identifier is not registered: %s\n", error->message);
      g_error_free(error);
      g_object_unref(application);
      if (timed_out) break;
      continue;
    }
    if (!g_application_get_is_remote(G_APPLICATION(application))) {
      state.application = application;
      return InstanceClaim::kFirst;
    }
    // Not released: GLib warns when a registered application goes without g_application_run() having
    // unregistered it, and this process ends soon either way.
    const Forward forwarded = forward_activation(G_APPLICATION(application));
    if (forwarded == Forward::kAnswered) return InstanceClaim::kForwarded;
    if (forwarded == Forward::kTimedOut) break;
  }
  return InstanceClaim::kUnreachable;
}

void present_on_activation(GtkWindow* window) {
  instance().window = window;
}

void show_notice(std::string_view title, std::string_view text, std::string_view detail) {
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s",
                                          std::string(text).c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(box), "%s", std::string(detail).c_str());
  // As narrow as its text, a window manager's title bar would cut even the program's name short.
  gtk_widget_set_size_request(box, kNoticeWidth, -1);
  gtk_dialog_add_button(GTK_DIALOG(box), "确定", GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  gtk_window_set_title(GTK_WINDOW(box), std::string(title).c_str());
  gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
}

}  // namespace sedorin
