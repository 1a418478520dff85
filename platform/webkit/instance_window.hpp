#pragma once

#include <gtk/gtk.h>

namespace sedorin {

// The window that a later start of the application brings to the front, when claim_instance made this
// process the application.
void present_on_activation(GtkWindow* window);

}  // namespace sedorin
