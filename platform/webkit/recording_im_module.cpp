// A GTK input-method module for the input-method tests: it writes down what the context of the
// input method is told, and plays an input method that draws its composition in a window of its
// own, as fcitx5 does over XIM: letters are taken into a composition GTK never sees (no commit, no
// preedit), space, a digit or Enter picks it and commits it as "词", and taking the focus away drops
// it, while GTK's reset does not reach it. "p" starts a preedit GTK does see. Set to commit on focus-out, it
// plays an input method that commits the word when it loses the focus instead; that answer comes later,
// carried as an XIM server's commit is, by a key press of key code 0 that Xlib makes up. Set to pick late, it
// answers space in the same way, later, as a server does that is slow to read the key that picked.
// recording_im_commit() commits text with no key press at all, as a handwriting pad or an on-screen keyboard
// does.
//
// Loaded by GTK from the module file the tests write; the functions below are found with dlsym.
#include <gtk/gtk.h>
#include <gtk/gtkimmodule.h>

#include <cstdio>
#include <string>
#include <utility>

namespace {

std::string& log_text() {
  static std::string text;
  return text;
}

bool commit_on_focus_out = false;
bool pick_late = false;

void note(const std::string& line) {
  log_text() += line;
  log_text() += '\n';
}

struct RecordingIm {
  GtkIMContext parent;
  GdkWindow* client;
  bool client_finalized;
  bool composing;
  std::string* preedit;
  std::string* answer;  // A late commit, waiting for the key press that carries it.
};

struct RecordingImClass {
  GtkIMContextClass parent_class;
};

GType recording_im_type = 0;
GtkIMContext* newest = nullptr;
GtkIMContextClass* recording_im_parent = nullptr;

RecordingIm* recording(GtkIMContext* context) {
  return G_TYPE_CHECK_INSTANCE_CAST(context, recording_im_type, RecordingIm);
}

void client_gone(gpointer data, GObject*) {
  static_cast<RecordingIm*>(data)->client_finalized = true;
}

// A client window must be taken back before it goes: GTK's XIM module reaches it on every call.
void check_client(RecordingIm* self, const char* call) {
  if (self->client_finalized) note(std::string("stale-client-at-") + call);
}

void set_client_window(GtkIMContext* context, GdkWindow* window) {
  RecordingIm* self = recording(context);
  check_client(self, "set_client_window");
  if (self->client != nullptr && !self->client_finalized)
    g_object_weak_unref(G_OBJECT(self->client), client_gone, self);
  self->client = window;
  self->client_finalized = false;
  if (window != nullptr) g_object_weak_ref(G_OBJECT(window), client_gone, self);
  char line[64];
  std::snprintf(line, sizeof line, "client=%p", static_cast<void*>(window));
  note(window != nullptr ? line : "client=none");
}

void get_preedit_string(GtkIMContext* context, gchar** text, PangoAttrList** attributes, gint* cursor) {
  RecordingIm* self = recording(context);
  if (text != nullptr) *text = g_strdup(self->preedit->c_str());
  if (attributes != nullptr) *attributes = pango_attr_list_new();
  if (cursor != nullptr) *cursor = static_cast<gint>(g_utf8_strlen(self->preedit->c_str(), -1));
}

gboolean filter_keypress(GtkIMContext* context, GdkEventKey* event) {
  RecordingIm* self = recording(context);
  check_client(self, "filter_keypress");
  if (event->type != GDK_KEY_PRESS) return FALSE;
  if (event->hardware_keycode == 0) {
    if (self->answer->empty()) return FALSE;
    const std::string text = std::exchange(*self->answer, std::string());
    g_signal_emit_by_name(context, "commit", text.c_str());
    return TRUE;
  }
  if (event->keyval == GDK_KEY_space || event->keyval == GDK_KEY_Return ||
      (event->keyval >= GDK_KEY_1 && event->keyval <= GDK_KEY_9)) {
    if (!self->composing) return FALSE;
    self->composing = false;
    if (pick_late) {
      *self->answer = "词";
    } else {
      g_signal_emit_by_name(context, "commit", "词");
    }
    return TRUE;
  }
  if (event->keyval == GDK_KEY_p) {
    if (self->preedit->empty()) g_signal_emit_by_name(context, "preedit-start");
    *self->preedit += "p";
    g_signal_emit_by_name(context, "preedit-changed");
    return TRUE;
  }
  if (event->keyval < GDK_KEY_a || event->keyval > GDK_KEY_z) return FALSE;
  self->composing = true;
  return TRUE;
}

void focus_in(GtkIMContext* context) {
  check_client(recording(context), "focus_in");
  note("focus_in");
}

void focus_out(GtkIMContext* context) {
  RecordingIm* self = recording(context);
  check_client(self, "focus_out");
  note("focus_out");
  if (self->composing && commit_on_focus_out) *self->answer = "词";
  self->composing = false;
}

void reset(GtkIMContext* context) {
  RecordingIm* self = recording(context);
  check_client(self, "reset");
  note("reset");
  if (!self->preedit->empty()) {
    self->preedit->clear();
    g_signal_emit_by_name(context, "preedit-changed");
    g_signal_emit_by_name(context, "preedit-end");
  }
}

void set_cursor_location(GtkIMContext* context, GdkRectangle* area) {
  check_client(recording(context), "set_cursor_location");
  note("cursor=" + std::to_string(area->x) + "," + std::to_string(area->y) + "," +
       std::to_string(area->width) + "," + std::to_string(area->height));
}

void on_notify(GObject* object, GParamSpec* spec, gpointer) {
  if (g_str_equal(spec->name, "input-purpose")) {
    GtkInputPurpose purpose = GTK_INPUT_PURPOSE_FREE_FORM;
    g_object_get(object, "input-purpose", &purpose, nullptr);
    note("purpose=" + std::to_string(purpose));
  } else if (g_str_equal(spec->name, "input-hints")) {
    GtkInputHints hints = GTK_INPUT_HINT_NONE;
    g_object_get(object, "input-hints", &hints, nullptr);
    note("hints=" + std::to_string(hints));
  }
}

void instance_init(GTypeInstance* instance, gpointer) {
  auto* self = reinterpret_cast<RecordingIm*>(instance);
  self->client = nullptr;
  self->client_finalized = false;
  self->composing = false;
  self->preedit = new std::string();
  self->answer = new std::string();
  newest = GTK_IM_CONTEXT(instance);
  g_signal_connect(instance, "notify", G_CALLBACK(on_notify), nullptr);
}

void finalize(GObject* object) {
  RecordingIm* self = recording(GTK_IM_CONTEXT(object));
  if (self->client != nullptr && !self->client_finalized)
    g_object_weak_unref(G_OBJECT(self->client), client_gone, self);
  delete self->preedit;
  delete self->answer;
  if (newest == GTK_IM_CONTEXT(object)) newest = nullptr;
  G_OBJECT_CLASS(recording_im_parent)->finalize(object);
}

void class_init(gpointer klass, gpointer) {
  recording_im_parent = GTK_IM_CONTEXT_CLASS(g_type_class_peek_parent(klass));
  G_OBJECT_CLASS(klass)->finalize = finalize;
  auto* context = GTK_IM_CONTEXT_CLASS(klass);
  context->set_client_window = set_client_window;
  context->get_preedit_string = get_preedit_string;
  context->filter_keypress = filter_keypress;
  context->focus_in = focus_in;
  context->focus_out = focus_out;
  context->reset = reset;
  context->set_cursor_location = set_cursor_location;
}

// Under the id "xim" it stands where GTK's XIM module would, as the tests' module cache names it.
const GtkIMContextInfo kInfo = {"recording", "Recording", "", "", "*"};
const GtkIMContextInfo kAsXim = {"xim", "Recording in XIM's place", "", "", ""};
const GtkIMContextInfo* kInfos[] = {&kInfo, &kAsXim};

}  // namespace

extern "C" {

G_MODULE_EXPORT void im_module_init(GTypeModule* module) {
  const GTypeInfo info = {sizeof(RecordingImClass), nullptr, nullptr,       class_init, nullptr, nullptr,
                          sizeof(RecordingIm),      0,       instance_init, nullptr};
  recording_im_type =
      g_type_module_register_type(module, GTK_TYPE_IM_CONTEXT, "SedorinRecordingIm", &info, GTypeFlags(0));
}

G_MODULE_EXPORT void im_module_exit() {}

G_MODULE_EXPORT void im_module_list(const GtkIMContextInfo*** contexts, guint* count) {
  *contexts = kInfos;
  *count = 2;
}

G_MODULE_EXPORT GtkIMContext* im_module_create(const gchar* id) {
  return g_str_equal(id, "recording") || g_str_equal(id, "xim")
             ? GTK_IM_CONTEXT(g_object_new(recording_im_type, nullptr))
             : nullptr;
}

// Commits `text` from the newest context with no key press.
G_MODULE_EXPORT void recording_im_commit(const char* text) {
  if (newest != nullptr) g_signal_emit_by_name(newest, "commit", text);
}

G_MODULE_EXPORT void recording_im_commit_on_focus_out(gboolean commit) {
  commit_on_focus_out = commit != FALSE;
}

G_MODULE_EXPORT void recording_im_pick_late(gboolean late) {
  pick_late = late != FALSE;
}

// What the contexts were told, one call a line, since the last call of this function.
G_MODULE_EXPORT const char* recording_im_log() {
  static std::string taken;
  taken = log_text();
  log_text().clear();
  return taken.c_str();
}

}  // extern "C"
