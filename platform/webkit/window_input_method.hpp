#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace sedorin {

// An input-method context for `view` that hands GTK's input method the view's toplevel window, where
// WebKit's own context hands it the view's own window. Some modules (GTK's XIM among them) ask for
// the X window of the window they are given, which turns a window drawn inside its toplevel into a
// native X window of its own; WebKit's painting without the GL compositor never reaches such a
// window, and the page stops drawing. The toplevel is a native window already; the caret's area is
// handed in its coordinates (in device pixels to GTK's XIM, which hands them on unscaled), so the
// input method places its candidates under the caret at any window scale. The module is GTK's
// choice, as always. One context serves every field of the page, so a word the input method
// composes out of GTK's sight is ended when the teacher moves to another field, and a click waits
// (a second at most) for the answer to a key that picked a word, which lands where it was picked.
[[nodiscard]] WebKitInputMethodContext* window_input_method_new(GtkWidget* view);

}  // namespace sedorin
