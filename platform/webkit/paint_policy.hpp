#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

namespace sedorin {

// The id of the input-method module GTK gives a text field on this display ("xim", "ibus", "fcitx",
// "gtk-im-context-simple", ...): GTK_IM_MODULE, the desktop's gtk-im-module setting, or the locale's
// default among the installed modules, as GTK itself resolves them. Call after GTK is initialised.
[[nodiscard]] std::string input_module_in_use();

// Whether the web view may paint without the GL compositor while `module` handles its keys.
//
// Some modules hand the input method the X window of the widget that has the focus, which makes
// GTK give the web view a native X window of its own, and WebKit's painting without the GL
// compositor never reaches such a window: from the first click into a text field the window shows
// no new frame. GTK's XIM module does this. Only modules known to leave the window alone qualify.
[[nodiscard]] bool paints_without_gl_under(std::string_view module);

// Sets the view's hardware-acceleration policy from the input module GTK has chosen: without the GL
// compositor where that is safe, WebKit's default otherwise.
void choose_paint_policy(WebKitSettings* settings);

}  // namespace sedorin
