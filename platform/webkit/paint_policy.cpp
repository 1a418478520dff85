#include "webkit/paint_policy.hpp"

#include <gtk/gtk.h>

#include <array>

#include "webkit/window_input_method.hpp"

namespace sedorin {

std::string input_module_in_use() {
  // A multicontext resolves its module when it first needs one; setting no client window makes it
  // do so without touching any window.
  GtkIMContext* context = gtk_im_multicontext_new();
  gtk_im_context_set_client_window(context, nullptr);
  const char* id = gtk_im_multicontext_get_context_id(GTK_IM_MULTICONTEXT(context));
  std::string module = id != nullptr ? id : "";
  g_object_unref(context);
  return module;
}

bool module_leaves_window_alone(std::string_view module) {
  // GTK's own table-driven context, no input method at all, and the IBus and Fcitx modules (Fcitx 5
  // registers as "fcitx"): each was seen to type and keep drawing with the GL compositor off.
  constexpr std::array<std::string_view, 4> kSafe = {"gtk-im-context-simple", "gtk-im-context-none", "ibus",
                                                     "fcitx"};
  for (std::string_view safe : kSafe) {
    if (module == safe) return true;
  }
  return false;
}

void paint_without_gl(WebKitWebView* view) {
  // A form-and-table page with no WebGL, video or 3D: painting it without the GL compositor
  // measured about 110 MB less proportional memory (web process) with the same start-up time.
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // WebKit's own context otherwise: it is what the IBus and Fcitx modules were made against.
  if (!module_leaves_window_alone(input_module_in_use())) {
    WebKitInputMethodContext* context = window_input_method_new(GTK_WIDGET(view));
    webkit_web_view_set_input_method_context(view, context);
    g_object_unref(context);
  }
}

}  // namespace sedorin
