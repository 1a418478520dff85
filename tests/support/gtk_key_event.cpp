/*
 * Builds a synthetic GDK key event for a window, taking keycode and device from the window's
 * display so it looks like real keyboard input.
 */
#include "support/gtk_key_event.hpp"

namespace sedorin::testing_support {

GdkEvent* new_key_event(GdkWindow* window, GdkEventType type, guint keyval) {
  GdkEvent* event = gdk_event_new(type);
  event->key.window = GDK_WINDOW(g_object_ref(window));
  event->key.time = GDK_CURRENT_TIME;
  event->key.keyval = keyval;
  GdkDisplay* display = gdk_window_get_display(window);
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count) &&
      count > 0) {
    // Of the keycodes that give this keyval the first is taken; with none, hardware_keycode stays
    // as gdk_event_new left it.
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
  }
  g_free(keys);
  gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
  return event;
}

}  // namespace sedorin::testing_support
