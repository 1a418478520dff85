#pragma once

namespace sedorin {

// Puts a dispatcher in front of GTK's own that, before a key event is handled, realizes the focus
// widget of the window that receives it when GTK has made that widget the focus but not yet
// realized it. Call once, after GTK is initialised.
//
// A key can create the widget it focuses: Ctrl+L, or a typed "/", shows the file chooser's location
// entry and focuses it, and the entry is realized with the next frame. A release (or the next key)
// that arrives before that frame goes to the unrealized entry, which GTK refuses with the critical
// "gtk_widget_event: assertion 'WIDGET_REALIZED_FOR_EVENT (widget, event)' failed": the entry never
// sees the key, and an input method never sees its release.
void install_key_delivery();

}  // namespace sedorin
