#pragma once

#include <gtk/gtk.h>

namespace sedorin::testing_support {

// A key event for `window` as the display would send it: the key's hardware code from the keymap and
// the seat's keyboard as its device. The caller frees it (gdk_event_free) after putting or handling it.
[[nodiscard]] GdkEvent* new_key_event(GdkWindow* window, GdkEventType type, guint keyval);

}  // namespace sedorin::testing_support
