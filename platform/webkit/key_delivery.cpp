#include "webkit/key_delivery.hpp"

#include <gtk/gtk.h>

namespace sedorin {
namespace {

// GTK hands a key event to the focus widget of the toplevel that holds the event's widget, or of the
// toplevel that holds the window group's grab when the event's widget is outside it.
void realize_focus_of(GtkWidget* widget) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
  if (!GTK_IS_WINDOW(toplevel) || !gtk_widget_get_realized(toplevel)) return;
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(toplevel));
  // Only a widget shown with all its containers: it is realized with the next frame anyway.
  if (focus != nullptr && !gtk_widget_get_realized(focus) && gtk_widget_is_visible(focus)) {
    gtk_widget_realize(focus);
  }
}

void dispatch(GdkEvent* event, gpointer) {
  if (event->type == GDK_KEY_PRESS || event->type == GDK_KEY_RELEASE) {
    if (GtkWidget* target = gtk_get_event_widget(event)) {
      realize_focus_of(target);
      GtkWidget* toplevel = gtk_widget_get_toplevel(target);
      GtkWindowGroup* group = gtk_window_get_group(GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr);
      if (GtkWidget* grab = gtk_window_group_get_current_grab(group)) realize_focus_of(grab);
    }
  }
  gtk_main_do_event(event);
}

}  // namespace

void install_key_delivery() {
  gdk_event_handler_set(dispatch, nullptr, nullptr);
}

}  // namespace sedorin
