#include "webkit/key_delivery.hpp"

#include "support/gtk_key_event.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>

namespace sedorin {
namespace {

int gtk_complaints = 0;

void count_complaint(const gchar*, GLogLevelFlags, const gchar* message, gpointer) {
  ++gtk_complaints;
  ADD_FAILURE() << message;
}

class KeyDeliveryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The built-in input method, whatever the desktop's: a typed "l" is committed as "l".
    setenv("GTK_IM_MODULE", "gtk-im-context-simple", 1);
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (the test runs under xvfb-run)";
    g_log_set_handler("Gtk", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
                      count_complaint, nullptr);
    install_key_delivery();
  }

  void SetUp() override { gtk_complaints = 0; }

  // A window whose bar, like the file chooser's location bar, is inside a revealer not yet open.
  static GtkWidget* shown_window(const char* title) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), title);
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(window), column);
    GtkWidget* revealer = gtk_revealer_new();
    gtk_revealer_set_transition_type(GTK_REVEALER(revealer), GTK_REVEALER_TRANSITION_TYPE_SLIDE_DOWN);
    gtk_container_add(GTK_CONTAINER(revealer), gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0));
    gtk_container_add(GTK_CONTAINER(column), revealer);
    gtk_container_add(GTK_CONTAINER(column), gtk_button_new_with_label("按钮"));
    gtk_widget_show_all(window);
    for (int i = 0; i < 1000 && !gtk_widget_get_mapped(window); ++i) gtk_main_iteration_do(FALSE);
    settle();
    return window;
  }

  static GtkRevealer* revealer_of(GtkWidget* window) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(gtk_bin_get_child(GTK_BIN(window))));
    auto* revealer = GTK_REVEALER(children->data);
    g_list_free(children);
    return revealer;
  }

  // An entry put into the bar, the bar opened and the entry focused at once, as the file chooser does
  // when Ctrl+L is pressed: the entry is realized only by the next frame.
  static GtkWidget* newly_focused_entry(GtkWidget* window) {
    GtkRevealer* revealer = revealer_of(window);
    GtkWidget* entry = gtk_entry_new();
    gtk_container_add(GTK_CONTAINER(gtk_bin_get_child(GTK_BIN(revealer))), entry);
    gtk_widget_show(entry);
    gtk_revealer_set_reveal_child(revealer, TRUE);
    gtk_widget_grab_focus(entry);
    return entry;
  }

  // Queues a key as the display would: GTK dispatches events before it lays out the next frame.
  static void send_key(GtkWidget* window, GdkEventType type, guint keyval) {
    GdkEvent* event = testing_support::new_key_event(gtk_widget_get_window(window), type, keyval);
    gdk_event_put(event);
    gdk_event_free(event);
    settle();
  }

  static void settle() {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  }
};

int count_key(GtkWidget*, GdkEvent*, gpointer count) {
  ++*static_cast<int*>(count);
  return FALSE;
}

TEST_F(KeyDeliveryTest, AKeyPressedAndReleasedAsItsWidgetIsFocusedReachesThatWidget) {
  GtkWidget* window = shown_window("键");
  GtkWidget* entry = newly_focused_entry(window);
  ASSERT_FALSE(gtk_widget_get_realized(entry));
  int releases = 0;
  g_signal_connect(entry, "key-release-event", G_CALLBACK(count_key), &releases);

  send_key(window, GDK_KEY_PRESS, GDK_KEY_l);
  send_key(window, GDK_KEY_RELEASE, GDK_KEY_l);

  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "l");
  EXPECT_EQ(releases, 1);
  EXPECT_EQ(gtk_complaints, 0);
  gtk_widget_destroy(window);
}

TEST_F(KeyDeliveryTest, AKeyForAWindowBehindAModalOneReachesTheModalWindowsNewFocus) {
  GtkWidget* owner = shown_window("主窗口");
  GtkWidget* modal = shown_window("对话框");
  gtk_window_set_transient_for(GTK_WINDOW(modal), GTK_WINDOW(owner));
  gtk_window_set_modal(GTK_WINDOW(modal), TRUE);
  GtkWidget* entry = newly_focused_entry(modal);
  ASSERT_FALSE(gtk_widget_get_realized(entry));

  send_key(owner, GDK_KEY_PRESS, GDK_KEY_l);
  send_key(owner, GDK_KEY_RELEASE, GDK_KEY_l);

  EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "l");
  EXPECT_EQ(gtk_complaints, 0);
  gtk_widget_destroy(modal);
  gtk_widget_destroy(owner);
}

}  // namespace
}  // namespace sedorin
