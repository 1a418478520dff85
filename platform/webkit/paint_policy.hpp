#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

namespace sedorin {

// The id of the input-method module GTK gives a text field on this display ("xim", "ibus", "fcitx",
// "gtk-im-context-simple", ...): GTK_IM_MODULE, the desktop's gtk-im-module setting, or the locale's
// default among the installed modules, as GTK itself resolves them. Call after GTK is initialised.
[[nodiscard]] std::string input_module_in_use();

// Whether `module` leaves alone the window WebKit's own input-method context hands it.
//
// Some modules ask for the X window of the window they are given, which makes GTK give the web view
// a native X window of its own, and WebKit's painting without the GL compositor never reaches such a
// window: from the first click into a text field the window shows no new frame. GTK's XIM module
// does this. Only modules known to leave the window alone qualify.
[[nodiscard]] bool module_leaves_window_alone(std::string_view module);

// Paints the view without the GL compositor. Under an input-method module not known to leave the
// view's window alone, the view's input-method context hands the module the toplevel window instead,
// so that the view's own window stays drawn inside its toplevel.
void paint_without_gl(WebKitWebView* view);

}  // namespace sedorin
