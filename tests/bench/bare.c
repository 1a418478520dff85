/* The physical limit of this web view, for the start-up benchmark: a bare WebKitGTK program that
 * opens one window on an app:// page and answers ipc:// requests. Its page's script makes one IPC
 * request as soon as it runs; the handler marks it by creating the folder named in argv[1].
 * With a second argument it serves that folder's files (a built page) instead of its own page.
 * With BARE_NO_GL set in its environment it paints without the GL compositor, as sedorin does. */
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char *marker;
static const char *root;
static const char page[] =
    "<!doctype html><html><body><p>bare</p><script>"
    "fetch('ipc://localhost/ping', {method: 'POST', body: '{}'})"
    "</script></body></html>";

static void answer(WebKitURISchemeRequest *request, const char *type, GBytes *bytes) {
  GInputStream *stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse *response = webkit_uri_scheme_response_new(stream, (gint64)g_bytes_get_size(bytes));
  webkit_uri_scheme_response_set_content_type(response, type);
  SoupMessageHeaders *headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "*");
  soup_message_headers_append(headers, "Access-Control-Allow-Headers", "*");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

static void on_app(WebKitURISchemeRequest *request, gpointer data) {
  const char *path = webkit_uri_scheme_request_get_path(request);
  if (root == NULL) {
    answer(request, "text/html", g_bytes_new_static(page, sizeof page - 1));
    return;
  }
  gchar *file = g_build_filename(root, strcmp(path, "/") == 0 ? "index.html" : path + 1, NULL);
  gchar *contents = NULL;
  gsize length = 0;
  g_file_get_contents(file, &contents, &length, NULL);
  const char *type = g_str_has_suffix(file, ".html") ? "text/html"
                     : g_str_has_suffix(file, ".js") ? "text/javascript"
                     : g_str_has_suffix(file, ".css") ? "text/css"
                     : g_str_has_suffix(file, ".woff2") ? "font/woff2" : "application/octet-stream";
  answer(request, type, g_bytes_new_take(contents, length));
  g_free(file);
}

static void on_ipc(WebKitURISchemeRequest *request, gpointer data) {
  g_mkdir(marker, 0700);
  answer(request, "application/json", g_bytes_new_static("[]", 2));
}

int main(int argc, char **argv) {
  marker = argv[1];
  root = argc > 2 ? argv[2] : NULL;
  gtk_init(&argc, &argv);
  WebKitWebContext *context = webkit_web_context_get_default();
  webkit_security_manager_register_uri_scheme_as_cors_enabled(webkit_web_context_get_security_manager(context), "ipc");
  webkit_web_context_register_uri_scheme(context, "app", on_app, NULL, NULL);
  webkit_web_context_register_uri_scheme(context, "ipc", on_ipc, NULL, NULL);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1120, 760);
  GtkWidget *view = webkit_web_view_new_with_context(context);
  if (g_getenv("BARE_NO_GL") != NULL) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "app://localhost/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
