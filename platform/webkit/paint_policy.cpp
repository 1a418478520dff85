#include "webkit/paint_policy.hpp"

#include <gtk/gtk.h>

#include <array>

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

bool paints_without_gl_under(std::string_view module) {
  // GTK's own table-driven context, no input method at all, and the IBus and Fcitx modules (Fcitx 5
  // registers as "fcitx"): each was seen to type and keep drawing with the GL compositor off.
  constexpr std::array<std::string_view, 4> kSafe = {"gtk-im-context-simple", "gtk-im-context-none", "ibus",
                                                     "fcitx"};
  for (std::string_view safe : kSafe) {
    if (module == safe) return true;
  }
  return false;
}

void choose_paint_policy(WebKitSettings* settings) {
  // A form-and-table page with no WebGL, video or 3D: painting it without the GL compositor
  // measured about 110 MB less proportional memory (web process) with the same start-up time.
  if (paints_without_gl_under(input_module_in_use())) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
}

}  // namespace sedorin
