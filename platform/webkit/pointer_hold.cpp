/*
 * Delays pointer events meant for one widget by catching them on its generic "event" signal. Each
 * one is copied and stopped, and the copies are later replayed through gtk_widget_event in the
 * order they arrived. A hold opens only on a button press that the wait callback gives a nonzero
 * time, and that time arms a timeout. While replaying, the releasing_ flag lets the events pass
 * through the same handler.
 */
#include "webkit/pointer_hold.hpp"

#include <utility>

namespace sedorin {
namespace {

bool is_pointer_event(GdkEventType type) {
  switch (type) {
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
    case GDK_MOTION_NOTIFY:
    case GDK_SCROLL:
      return true;
    default:
      return false;
  }
}

}  // namespace

PointerHold::PointerHold(GtkWidget* widget, std::function<guint()> wait)
    : widget_(widget), wait_(std::move(wait)) {
  // Sets widget_ to null when the widget is finalized, which release and the destructor check
  // before touching it.
  g_object_add_weak_pointer(G_OBJECT(widget_), reinterpret_cast<gpointer*>(&widget_));
  // "event" comes before the signal of the event's own kind, so no handler of the widget sees a
  // held event before its time.
  g_signal_connect(widget_, "event", G_CALLBACK(on_event), this);
}

PointerHold::~PointerHold() {
  if (time_up_ != 0) g_source_remove(time_up_);
  if (idle_ != 0) g_source_remove(idle_);
  for (GdkEvent* event : held_) gdk_event_free(event);
  if (widget_ != nullptr) {
    // Only reached while the widget lives; otherwise its handlers went with it.
    g_signal_handlers_disconnect_by_data(widget_, this);
    g_object_remove_weak_pointer(G_OBJECT(widget_), reinterpret_cast<gpointer*>(&widget_));
  }
}

void PointerHold::release_soon() {
  // An empty hold needs no release, and a second call while an idle is pending adds no source.
  if (held_.empty() || idle_ != 0) return;
  idle_ = g_idle_add_full(G_PRIORITY_HIGH, on_idle, this, nullptr);
}

void PointerHold::release() {
  // Each id is zeroed as its source is removed, so no later path removes that source again.
  if (time_up_ != 0) g_source_remove(std::exchange(time_up_, 0));
  if (idle_ != 0) g_source_remove(std::exchange(idle_, 0));
  std::vector<GdkEvent*> held;
  // Moving the events out first leaves held_ empty during the replay.
  held.swap(held_);
  releasing_ = true;
  for (GdkEvent* event : held) {
    if (widget_ != nullptr && gtk_widget_get_realized(widget_)) gtk_widget_event(widget_, event);
    gdk_event_free(event);
  }
  releasing_ = false;
}

gboolean PointerHold::on_event(GtkWidget*, GdkEvent* event, gpointer data) {
  auto* self = static_cast<PointerHold*>(data);
  // Returning FALSE lets the event go on to the widget's later handlers, and TRUE stops it there.
  if (self->releasing_ || !is_pointer_event(event->type)) return FALSE;
  if (self->held_.empty()) {
    const guint wait = event->type == GDK_BUTTON_PRESS ? self->wait_() : 0;
    if (wait == 0) return FALSE;
    self->time_up_ = g_timeout_add(wait, on_time_up, self);
  }
  self->held_.push_back(gdk_event_copy(event));
  return TRUE;
}

gboolean PointerHold::on_idle(gpointer data) {
  auto* self = static_cast<PointerHold*>(data);
  self->idle_ = 0;
  self->release();
  return G_SOURCE_REMOVE;
}

gboolean PointerHold::on_time_up(gpointer data) {
  auto* self = static_cast<PointerHold*>(data);
  // Cleared first because returning G_SOURCE_REMOVE ends this source, so release must not remove
  // it too.
  self->time_up_ = 0;
  self->release();
  return G_SOURCE_REMOVE;
}

}  // namespace sedorin
