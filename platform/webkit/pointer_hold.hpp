#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <vector>

namespace sedorin {

// Holds the pointer events (buttons, motion, scrolling) meant for a widget back from it, and hands
// them to it later in the order they came: a click that must not reach the widget before something
// else has. A hold starts at a button press when `wait` gives that press a time to wait (in
// milliseconds, 0 for none), and ends when that time is up or when released. The widget is not
// owned; the hold lets go of it when it is finalized.
class PointerHold {
 public:
  PointerHold(GtkWidget* widget, std::function<guint()> wait);
  ~PointerHold();
  PointerHold(const PointerHold&) = delete;
  PointerHold& operator=(const PointerHold&) = delete;

  // Hands the held events to the widget once the main loop is idle, after the event being handled.
  void release_soon();
  // Hands them to the widget now (drops them if it is no longer realized).
  void release();

 private:
  static gboolean on_event(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean on_idle(gpointer self);
  static gboolean on_time_up(gpointer self);

  GtkWidget* widget_;
  std::function<guint()> wait_;
  std::vector<GdkEvent*> held_;
  guint time_up_ = 0;
  guint idle_ = 0;
  bool releasing_ = false;
};

}  // namespace sedorin
