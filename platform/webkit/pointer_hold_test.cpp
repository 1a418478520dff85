/*
 * Checks, for each case, which press, motion and release events a listener on the widget sees at
 * three moments: right after they are sent, after the case's action on the hold, and once the main
 * loop has drained.
 */
#include "webkit/pointer_hold.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

namespace sedorin {
namespace {

void settle() {
  while (gtk_events_pending()) gtk_main_iteration();
}

// Sends `events` to `widget` as GTK does: "(" a press of the first button, "~" a motion, ")" a release.
void send(GtkWidget* widget, const char* events) {
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
  for (const char* kind = events; *kind != '\0'; ++kind) {
    GdkEvent* event = gdk_event_new(*kind == '('   ? GDK_BUTTON_PRESS
                                    : *kind == ')' ? GDK_BUTTON_RELEASE
                                                   : GDK_MOTION_NOTIFY);
    // The window gets an extra reference because gdk_event_free releases the event's reference to
    // it.
    event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
    if (*kind == '~') {
      event->motion.x = 12;
      event->motion.y = 8;
    } else {
      event->button.button = 1;
      event->button.x = 10;
      event->button.y = 10;
    }
    gdk_event_set_device(event, pointer);
    gtk_widget_event(widget, event);
    gdk_event_free(event);
  }
}

TEST(PointerHoldTest, HoldsAPressAndWhatFollowsUntilReleasedOrTheTimeIsUp) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (the test runs under xvfb-run)";
  struct Case {
    const char* what;
    guint wait;          // What the hold gives a press, in milliseconds.
    const char* events;  // Sent to the widget.
    std::function<void(PointerHold&)> then;
    // For example, in "|(~)|" nothing passes while the events are held, release hands over press,
    // motion and release, and the loop adds nothing.
    const char* expected;  // What the widget saw at once | after `then` | once the loop ran.
  };
  // In the motion case "~" passes because nothing is held yet, "(" opens the hold and ")" joins
  // it. In the timed case g_usleep blocks the loop, so the timeout fires only inside settle.
  const std::vector<Case> cases = {
      {"a press given no time to wait", 0, "(~)", [](PointerHold&) {}, "(~)||"},
      {"released", 1000, "(~)", [](PointerHold& hold) { hold.release(); }, "|(~)|"},
      {"released once the loop is idle", 1000, "(~)", [](PointerHold& hold) { hold.release_soon(); },
       "||(~)"},
      {"its time up", 50, "(~)", [](PointerHold&) { g_usleep(80 * 1000); }, "||(~)"},
      {"a motion before the press is not held", 1000, "~()", [](PointerHold& hold) { hold.release(); },
       "~|()|"},
  };
  for (const Case& c : cases) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(window), box);
    gtk_window_set_default_size(GTK_WINDOW(window), 100, 100);
    gtk_widget_show_all(window);
    // Lets the window be shown and realized, so it has a GdkWindow and release does not drop the
    // events.
    settle();
    std::string seen;
    {
      // The hold lives in an inner block, so its sources and handler are removed before the window
      // is destroyed.
      PointerHold hold(box, [&c] { return c.wait; });
      // Connected after the hold, so this listener sees only the events the hold lets through or
      // replays.
      g_signal_connect(box, "event", G_CALLBACK(+[](GtkWidget*, GdkEvent* event, gpointer into) {
                         auto& out = *static_cast<std::string*>(into);
                         if (event->type == GDK_BUTTON_PRESS) out += '(';
                         if (event->type == GDK_MOTION_NOTIFY) out += '~';
                         if (event->type == GDK_BUTTON_RELEASE) out += ')';
                         return FALSE;
                       }),
                       &seen);
      send(box, c.events);
      seen += '|';
      c.then(hold);
      seen += '|';
      settle();
      g_signal_handlers_disconnect_by_data(box, &seen);
    }
    gtk_widget_destroy(window);
    EXPECT_EQ(seen, c.expected) << c.what;
  }
}

}  // namespace
}  // namespace sedorin
