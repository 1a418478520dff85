#include "webkit/window_input_method.hpp"

#include <pango/pango.h>

#include <algorithm>
#include <string>

namespace sedorin {
namespace {

struct SedorinWindowIm {
  WebKitInputMethodContext parent;
  GtkIMContext* im;
  GtkWidget* view;  // Weak: the view owns this context.
  GdkWindow* client;
  std::string* surrounding;
  guint surrounding_cursor;
};

struct SedorinWindowImClass {
  WebKitInputMethodContextClass parent_class;
};

GType sedorin_window_im_get_type();
#define WINDOW_IM(object) \
  (G_TYPE_CHECK_INSTANCE_CAST((object), sedorin_window_im_get_type(), SedorinWindowIm))

G_DEFINE_TYPE(SedorinWindowIm, sedorin_window_im, WEBKIT_TYPE_INPUT_METHOD_CONTEXT)

// The view's toplevel window, handed to the input method once the view is in a realized window.
GdkWindow* client_window(SedorinWindowIm* self) {
  GtkWidget* toplevel = self->view != nullptr ? gtk_widget_get_toplevel(self->view) : nullptr;
  GdkWindow* window =
      toplevel != nullptr && gtk_widget_is_toplevel(toplevel) ? gtk_widget_get_window(toplevel) : nullptr;
  if (window != self->client) {
    self->client = window;
    gtk_im_context_set_client_window(self->im, window);
  }
  return window;
}

void on_commit(GtkIMContext*, const char* text, gpointer self) {
  g_signal_emit_by_name(self, "committed", text);
}

void on_preedit_start(GtkIMContext*, gpointer self) {
  g_signal_emit_by_name(self, "preedit-started");
}

void on_preedit_changed(GtkIMContext*, gpointer self) {
  g_signal_emit_by_name(self, "preedit-changed");
}

void on_preedit_end(GtkIMContext*, gpointer self) {
  g_signal_emit_by_name(self, "preedit-finished");
}

gboolean on_retrieve_surrounding(GtkIMContext* im, gpointer data) {
  auto* self = static_cast<SedorinWindowIm*>(data);
  gtk_im_context_set_surrounding(im, self->surrounding->c_str(), static_cast<int>(self->surrounding->size()),
                                 static_cast<int>(self->surrounding_cursor));
  return TRUE;
}

gboolean on_delete_surrounding(GtkIMContext*, int offset, int count, gpointer self) {
  g_signal_emit_by_name(self, "delete-surrounding", offset, static_cast<guint>(count));
  return TRUE;
}

void sedorin_window_im_init(SedorinWindowIm* self) {
  self->im = gtk_im_multicontext_new();
  self->view = nullptr;
  self->client = nullptr;
  self->surrounding = new std::string();
  self->surrounding_cursor = 0;
  g_signal_connect(self->im, "commit", G_CALLBACK(on_commit), self);
  g_signal_connect(self->im, "preedit-start", G_CALLBACK(on_preedit_start), self);
  g_signal_connect(self->im, "preedit-changed", G_CALLBACK(on_preedit_changed), self);
  g_signal_connect(self->im, "preedit-end", G_CALLBACK(on_preedit_end), self);
  g_signal_connect(self->im, "retrieve-surrounding", G_CALLBACK(on_retrieve_surrounding), self);
  g_signal_connect(self->im, "delete-surrounding", G_CALLBACK(on_delete_surrounding), self);
}

void sedorin_window_im_finalize(GObject* object) {
  SedorinWindowIm* self = WINDOW_IM(object);
  g_signal_handlers_disconnect_by_data(self->im, self);
  gtk_im_context_set_client_window(self->im, nullptr);
  g_object_unref(self->im);
  if (self->view != nullptr)
    g_object_remove_weak_pointer(G_OBJECT(self->view), reinterpret_cast<gpointer*>(&self->view));
  delete self->surrounding;
  G_OBJECT_CLASS(sedorin_window_im_parent_class)->finalize(object);
}

void set_enable_preedit(WebKitInputMethodContext* context, gboolean enabled) {
  gtk_im_context_set_use_preedit(WINDOW_IM(context)->im, enabled);
}

void get_preedit(WebKitInputMethodContext* context, gchar** text, GList** underlines, guint* cursor_offset) {
  gchar* preedit = nullptr;
  PangoAttrList* attributes = nullptr;
  int cursor = 0;
  gtk_im_context_get_preedit_string(WINDOW_IM(context)->im, &preedit, &attributes, &cursor);
  if (underlines != nullptr) {
    *underlines = nullptr;
    // Pango counts in bytes, the page in characters.
    PangoAttrIterator* it = attributes != nullptr ? pango_attr_list_get_iterator(attributes) : nullptr;
    if (it != nullptr) {
      do {
        const PangoAttribute* underline = pango_attr_iterator_get(it, PANGO_ATTR_UNDERLINE);
        if (underline != nullptr &&
            reinterpret_cast<const PangoAttrInt*>(underline)->value != PANGO_UNDERLINE_NONE) {
          int start = 0, end = 0;
          pango_attr_iterator_range(it, &start, &end);
          const auto length = static_cast<glong>(std::char_traits<char>::length(preedit));
          const glong from = g_utf8_pointer_to_offset(preedit, preedit + std::min<glong>(start, length));
          const glong to = g_utf8_pointer_to_offset(preedit, preedit + std::min<glong>(end, length));
          *underlines = g_list_prepend(*underlines, webkit_input_method_underline_new(
                                                        static_cast<guint>(from), static_cast<guint>(to)));
        }
      } while (pango_attr_iterator_next(it));
      pango_attr_iterator_destroy(it);
    }
    *underlines = g_list_reverse(*underlines);
  }
  if (attributes != nullptr) pango_attr_list_unref(attributes);
  if (cursor_offset != nullptr) *cursor_offset = static_cast<guint>(cursor);
  if (text != nullptr) {
    *text = preedit;
  } else {
    g_free(preedit);
  }
}

gboolean filter_key_event(WebKitInputMethodContext* context, GdkEventKey* event) {
  SedorinWindowIm* self = WINDOW_IM(context);
  if (client_window(self) == nullptr) return FALSE;
  return gtk_im_context_filter_keypress(self->im, event);
}

void notify_focus_in(WebKitInputMethodContext* context) {
  SedorinWindowIm* self = WINDOW_IM(context);
  client_window(self);
  gtk_im_context_focus_in(self->im);
}

void notify_focus_out(WebKitInputMethodContext* context) {
  gtk_im_context_focus_out(WINDOW_IM(context)->im);
}

// The area comes in the view's coordinates; the input method reads it in its client window's.
void notify_cursor_area(WebKitInputMethodContext* context, int x, int y, int width, int height) {
  SedorinWindowIm* self = WINDOW_IM(context);
  if (client_window(self) == nullptr) return;
  int left = x, top = y;
  gtk_widget_translate_coordinates(self->view, gtk_widget_get_toplevel(self->view), x, y, &left, &top);
  const GdkRectangle area{left, top, width, height};
  gtk_im_context_set_cursor_location(self->im, &area);
}

void notify_surrounding(WebKitInputMethodContext* context, const gchar* text, guint length, guint cursor,
                        guint) {
  SedorinWindowIm* self = WINDOW_IM(context);
  self->surrounding->assign(text != nullptr ? text : "", text != nullptr ? length : 0);
  self->surrounding_cursor = cursor;
  gtk_im_context_set_surrounding(self->im, self->surrounding->c_str(),
                                 static_cast<int>(self->surrounding->size()), static_cast<int>(cursor));
}

void reset(WebKitInputMethodContext* context) {
  gtk_im_context_reset(WINDOW_IM(context)->im);
}

void sedorin_window_im_class_init(SedorinWindowImClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = sedorin_window_im_finalize;
  WebKitInputMethodContextClass* context = WEBKIT_INPUT_METHOD_CONTEXT_CLASS(klass);
  context->set_enable_preedit = set_enable_preedit;
  context->get_preedit = get_preedit;
  context->filter_key_event = filter_key_event;
  context->notify_focus_in = notify_focus_in;
  context->notify_focus_out = notify_focus_out;
  context->notify_cursor_area = notify_cursor_area;
  context->notify_surrounding = notify_surrounding;
  context->reset = reset;
}

}  // namespace

WebKitInputMethodContext* window_input_method_new(GtkWidget* view) {
  auto* self = static_cast<SedorinWindowIm*>(g_object_new(sedorin_window_im_get_type(), nullptr));
  self->view = view;
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&self->view));
  return WEBKIT_INPUT_METHOD_CONTEXT(self);
}

}  // namespace sedorin
