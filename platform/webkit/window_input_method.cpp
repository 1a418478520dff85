#include "webkit/window_input_method.hpp"

#include <pango/pango.h>

#include <algorithm>
#include <string>
#include <utility>

#include "webkit/pointer_hold.hpp"

namespace sedorin {
namespace {

// How long after a word was ended its late commit may still come: an X server's round trip, with room.
constexpr gint64 kLateAnswerUs = 500 * G_TIME_SPAN_MILLISECOND;

// How long after a key that picks a word a click waits for its answer (see press_wait): past it
// the server is taken for hung, or for having taken the key without a word, and the click goes on.
constexpr gint64 kPickAnswerUs = 1000 * G_TIME_SPAN_MILLISECOND;

struct SedorinWindowIm {
  WebKitInputMethodContext parent;
  GtkIMContext* im;
  GtkWidget* view;  // Weak: the view owns this context.
  GdkWindow* client;
  std::string* surrounding;
  guint surrounding_cursor;
  bool focused;
  // A key went to the input method and neither a commit nor a preedit GTK sees came back: the
  // input method may be composing a word out of GTK's sight (see end_unseen_composition).
  bool unseen_composition;
  // When such a word was last ended by taking the focus away (monotonic microseconds), 0 when no
  // answer to that is awaited: an input method that commits the word as it loses the focus answers
  // after the page has moved on (see on_commit).
  gint64 word_ended_at;
  // When a key that picks a word (space, a digit, Enter) went to the input method that has not
  // answered yet (monotonic microseconds), 0 when none: the word belongs in the field it was picked
  // in (see press_wait).
  gint64 picked_at;
  PointerHold* hold;  // Null until the context has its view.
};

struct SedorinWindowImClass {
  WebKitInputMethodContextClass parent_class;
};

GType sedorin_window_im_get_type();
#define WINDOW_IM(object) \
  (G_TYPE_CHECK_INSTANCE_CAST((object), sedorin_window_im_get_type(), SedorinWindowIm))

G_DEFINE_TYPE(SedorinWindowIm, sedorin_window_im, WEBKIT_TYPE_INPUT_METHOD_CONTEXT)

// An XIM server picks the word the teacher chose with space, a digit or Enter when it reads that
// key, and its commit comes as late as the server is slow. A click into another field before then
// would move the page's focus first, and the word would follow into the new field or be let go as
// the late answer to a word the click ended. So a press into the view waits for the answer, with
// what the pointer does after it, and the word lands in the field it was picked in: the time in
// milliseconds it may wait, 0 when no answer is awaited.
guint press_wait(const SedorinWindowIm* self) {
  if (self->picked_at == 0 || !self->focused || self->client == nullptr) return 0;
  const gint64 waited = g_get_monotonic_time() - self->picked_at;
  return waited < kPickAnswerUs ? static_cast<guint>((kPickAnswerUs - waited) / G_TIME_SPAN_MILLISECOND) + 1
                                : 0;
}

// The answer came: the held click goes once WebKit has passed the answer on to the page, after the
// key event or the commit that carried it is handled.
void answered(SedorinWindowIm* self) {
  self->picked_at = 0;
  if (self->hold != nullptr) self->hold->release_soon();
}

// The focus moved, or the view went: what the pointer did goes on at once, and no answer is awaited.
void release_pointer(SedorinWindowIm* self) {
  self->picked_at = 0;
  if (self->hold != nullptr) self->hold->release();
}

bool picks_a_word(guint keyval) {
  switch (keyval) {
    case GDK_KEY_space:
    case GDK_KEY_KP_Space:
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      return true;
    default:
      return (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) ||
             (keyval >= GDK_KEY_KP_0 && keyval <= GDK_KEY_KP_9);
  }
}

// The input method's client is the toplevel window of the view while the view is realized: a
// toplevel is realized before what it holds and unrealized after, so the window is never reached
// once it is gone, and a view moved into another toplevel gets the new one.
void follow_toplevel(SedorinWindowIm* self) {
  GtkWidget* toplevel = self->view != nullptr && gtk_widget_get_realized(self->view)
                            ? gtk_widget_get_toplevel(self->view)
                            : nullptr;
  GdkWindow* window =
      toplevel != nullptr && gtk_widget_is_toplevel(toplevel) ? gtk_widget_get_window(toplevel) : nullptr;
  if (window != self->client) {
    self->client = window;
    self->unseen_composition = false;
    gtk_im_context_set_client_window(self->im, window);
  }
}

void on_view_realize(GtkWidget*, gpointer self) {
  follow_toplevel(static_cast<SedorinWindowIm*>(self));
}

void on_view_unrealize(GtkWidget*, gpointer data) {
  auto* self = static_cast<SedorinWindowIm*>(data);
  release_pointer(self);
  if (self->client != nullptr) {
    self->client = nullptr;
    self->unseen_composition = false;
    gtk_im_context_set_client_window(self->im, nullptr);
  }
}

bool gtk_sees_a_preedit(GtkIMContext* im) {
  gchar* preedit = nullptr;
  gtk_im_context_get_preedit_string(im, &preedit, nullptr, nullptr);
  const bool seen = preedit != nullptr && preedit[0] != '\0';
  g_free(preedit);
  return seen;
}

// An XIM server such as fcitx5 draws the word being composed in a window of its own (its default
// over-the-spot style): GTK's XIM context then holds no preedit, its reset does not reach the
// server, and WebKit, which knows of no composition, moves no focus out of the context when the
// teacher clicks into another field of the page. The server goes on composing for the one
// context the whole page shares, and the word would be committed into the next field. Taking the
// context's focus away and giving it back makes the server drop the word (fcitx5 does, and keeps
// the input method switched on, where a new context would start with it off).
void end_unseen_composition(SedorinWindowIm* self) {
  if (!self->unseen_composition) return;
  self->unseen_composition = false;
  if (!self->focused || self->client == nullptr || gtk_sees_a_preedit(self->im)) return;
  gtk_im_context_focus_out(self->im);
  gtk_im_context_focus_in(self->im);
  self->word_ended_at = g_get_monotonic_time();
}

// A press into the view: into another field, or elsewhere in the same one. Connected before
// WebKit's own handler, so the word is gone before the page moves the focus.
gboolean on_view_button_press(GtkWidget*, GdkEvent*, gpointer self) {
  end_unseen_composition(static_cast<SedorinWindowIm*>(self));
  return FALSE;
}

void on_commit(GtkIMContext*, const char* text, gpointer data) {
  auto* self = static_cast<SedorinWindowIm*>(data);
  self->unseen_composition = false;
  answered(self);
  // A server that commits the word it was composing as it loses the focus answers with that word
  // after the page has moved to the next field: the first commit that comes soon after the word was
  // ended, before any key, is that answer and is let go. Later text, or text that comes with no key
  // at all (a handwriting pad, an on-screen keyboard), is the teacher's.
  if (self->word_ended_at != 0) {
    const bool late_answer = g_get_monotonic_time() - self->word_ended_at < kLateAnswerUs;
    self->word_ended_at = 0;
    if (late_answer) return;
  }
  g_signal_emit_by_name(self, "committed", text);
}

GtkInputPurpose gtk_purpose(WebKitInputPurpose purpose) {
  switch (purpose) {
    case WEBKIT_INPUT_PURPOSE_DIGITS:
      return GTK_INPUT_PURPOSE_DIGITS;
    case WEBKIT_INPUT_PURPOSE_NUMBER:
      return GTK_INPUT_PURPOSE_NUMBER;
    case WEBKIT_INPUT_PURPOSE_PHONE:
      return GTK_INPUT_PURPOSE_PHONE;
    case WEBKIT_INPUT_PURPOSE_URL:
      return GTK_INPUT_PURPOSE_URL;
    case WEBKIT_INPUT_PURPOSE_EMAIL:
      return GTK_INPUT_PURPOSE_EMAIL;
    case WEBKIT_INPUT_PURPOSE_PASSWORD:
      return GTK_INPUT_PURPOSE_PASSWORD;
    case WEBKIT_INPUT_PURPOSE_FREE_FORM:
      break;
  }
  return GTK_INPUT_PURPOSE_FREE_FORM;
}

GtkInputHints gtk_hints(WebKitInputHints hints) {
  constexpr std::pair<WebKitInputHints, GtkInputHints> kSame[] = {
      {WEBKIT_INPUT_HINT_LOWERCASE, GTK_INPUT_HINT_LOWERCASE},
      {WEBKIT_INPUT_HINT_UPPERCASE_CHARS, GTK_INPUT_HINT_UPPERCASE_CHARS},
      {WEBKIT_INPUT_HINT_UPPERCASE_WORDS, GTK_INPUT_HINT_UPPERCASE_WORDS},
      {WEBKIT_INPUT_HINT_UPPERCASE_SENTENCES, GTK_INPUT_HINT_UPPERCASE_SENTENCES},
      {WEBKIT_INPUT_HINT_INHIBIT_OSK, GTK_INPUT_HINT_INHIBIT_OSK},
  };
  // A field that asks for no spell checking says so, as GTK's own entries do.
  unsigned gtk =
      (hints & WEBKIT_INPUT_HINT_SPELLCHECK) != 0 ? GTK_INPUT_HINT_SPELLCHECK : GTK_INPUT_HINT_NO_SPELLCHECK;
  for (const auto& [webkit, same] : kSame) {
    if ((hints & webkit) != 0) gtk |= same;
  }
  return static_cast<GtkInputHints>(gtk);
}

// The focused field's kind (a number, a password, ...) for the input method. A field of another
// kind is another field: a word composed for the last one ends there.
void on_content_type(GObject* object, GParamSpec*, gpointer) {
  SedorinWindowIm* self = WINDOW_IM(object);
  WebKitInputMethodContext* context = WEBKIT_INPUT_METHOD_CONTEXT(object);
  const GtkInputPurpose purpose = gtk_purpose(webkit_input_method_context_get_input_purpose(context));
  const GtkInputHints hints = gtk_hints(webkit_input_method_context_get_input_hints(context));
  GtkInputPurpose was_purpose = GTK_INPUT_PURPOSE_FREE_FORM;
  GtkInputHints was_hints = GTK_INPUT_HINT_NONE;
  g_object_get(self->im, "input-purpose", &was_purpose, "input-hints", &was_hints, nullptr);
  if (purpose == was_purpose && hints == was_hints) return;
  end_unseen_composition(self);
  g_object_set(self->im, "input-purpose", purpose, "input-hints", hints, nullptr);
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
  self->focused = false;
  self->unseen_composition = false;
  self->word_ended_at = 0;
  self->picked_at = 0;
  self->hold = nullptr;
  g_signal_connect(self->im, "commit", G_CALLBACK(on_commit), self);
  g_signal_connect(self->im, "preedit-start", G_CALLBACK(on_preedit_start), self);
  g_signal_connect(self->im, "preedit-changed", G_CALLBACK(on_preedit_changed), self);
  g_signal_connect(self->im, "preedit-end", G_CALLBACK(on_preedit_end), self);
  g_signal_connect(self->im, "retrieve-surrounding", G_CALLBACK(on_retrieve_surrounding), self);
  g_signal_connect(self->im, "delete-surrounding", G_CALLBACK(on_delete_surrounding), self);
  g_signal_connect(self, "notify::input-purpose", G_CALLBACK(on_content_type), nullptr);
  g_signal_connect(self, "notify::input-hints", G_CALLBACK(on_content_type), nullptr);
}

void sedorin_window_im_finalize(GObject* object) {
  SedorinWindowIm* self = WINDOW_IM(object);
  delete self->hold;
  g_signal_handlers_disconnect_by_data(self->im, self);
  gtk_im_context_set_client_window(self->im, nullptr);
  g_object_unref(self->im);
  if (self->view != nullptr) {
    g_signal_handlers_disconnect_by_data(self->view, self);
    g_object_remove_weak_pointer(G_OBJECT(self->view), reinterpret_cast<gpointer*>(&self->view));
  }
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
  if (self->client == nullptr) return FALSE;
  // A key the teacher pressed means no answer is awaited any more; Xlib carries an XIM server's
  // commit in a key press of its own making, of key code 0, which does not count.
  if (event->type == GDK_KEY_PRESS && event->hardware_keycode != 0) self->word_ended_at = 0;
  bool committed = false;
  const gulong watch =
      g_signal_connect_swapped(self->im, "commit", G_CALLBACK(+[](bool* seen) { *seen = true; }), &committed);
  const gboolean taken = gtk_im_context_filter_keypress(self->im, event);
  g_signal_handler_disconnect(self->im, watch);
  // An XIM server is handed the key and answers later, with the key back or a commit; a press
  // taken with no answer yet may have started or continued a word, or picked one.
  if (event->type == GDK_KEY_PRESS && !committed) {
    if (taken && event->hardware_keycode != 0) {
      self->unseen_composition = true;
      const gint64 now = g_get_monotonic_time();
      // The first pick awaiting its answer bounds the wait, unless it was given up on.
      if (picks_a_word(event->keyval) && (self->picked_at == 0 || now - self->picked_at >= kPickAnswerUs))
        self->picked_at = now;
    } else if (!taken) {
      // The key handed back: the server has read what came before it.
      answered(self);
    }
  }
  return taken;
}

void notify_focus_in(WebKitInputMethodContext* context) {
  SedorinWindowIm* self = WINDOW_IM(context);
  release_pointer(self);
  self->focused = true;
  self->word_ended_at = 0;
  gtk_im_context_focus_in(self->im);
}

void notify_focus_out(WebKitInputMethodContext* context) {
  SedorinWindowIm* self = WINDOW_IM(context);
  release_pointer(self);
  self->focused = false;
  // Out of focus, the server drops an unseen word itself. A change of the page's focus also ends the
  // wait for a late answer: what comes after it is not taken for one.
  self->unseen_composition = false;
  self->word_ended_at = 0;
  gtk_im_context_focus_out(self->im);
}

// GTK's XIM module hands the area to the X input method as it is given, as the spot in its client's
// X window, and an X window counts device pixels: under a window scale of 2 the candidates would
// stand at half the caret's distance from the toplevel's corner. Other modules read the area in
// GTK's own (application) pixels, as GTK documents it.
bool reads_device_pixels(GtkIMContext* im) {
  const char* id = gtk_im_multicontext_get_context_id(GTK_IM_MULTICONTEXT(im));
  return id != nullptr && g_str_equal(id, "xim");
}

// WebKit hands the area in the coordinates of the window the view is allocated in (the page's
// coordinates with the view's allocation added); the input method reads it in its client
// window's, the toplevel's.
void notify_cursor_area(WebKitInputMethodContext* context, int x, int y, int width, int height) {
  SedorinWindowIm* self = WINDOW_IM(context);
  if (self->client == nullptr) return;
  GtkAllocation allocation;
  gtk_widget_get_allocation(self->view, &allocation);
  int left = x, top = y;
  gtk_widget_translate_coordinates(self->view, gtk_widget_get_toplevel(self->view), x - allocation.x,
                                   y - allocation.y, &left, &top);
  const int scale = reads_device_pixels(self->im) ? gdk_window_get_scale_factor(self->client) : 1;
  const GdkRectangle area{left * scale, top * scale, width * scale, height * scale};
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
  SedorinWindowIm* self = WINDOW_IM(context);
  gtk_im_context_reset(self->im);
  end_unseen_composition(self);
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
  g_signal_connect(view, "realize", G_CALLBACK(on_view_realize), self);
  g_signal_connect(view, "unrealize", G_CALLBACK(on_view_unrealize), self);
  self->hold = new PointerHold(view, [self] { return press_wait(self); });
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_view_button_press), self);
  follow_toplevel(self);
  // The hints a field without any has: no spell checking.
  on_content_type(G_OBJECT(self), nullptr, nullptr);
  return WEBKIT_INPUT_METHOD_CONTEXT(self);
}

}  // namespace sedorin
