#include "shell/shell.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "assets/asset_answer.hpp"
#include "core/ipc_call.hpp"
#include "shell/instance.hpp"
#include "shell/ipc_dispatch.hpp"
#include "shell/worker_pool.hpp"
#include "webkit/instance_window.hpp"
#include "webkit/key_delivery.hpp"
#include "webkit/paint_policy.hpp"

namespace sedorin {
namespace {

// Plugin calls may block (dialogs wait for the user, SQLite for a lock), so a few run side by side.
constexpr std::size_t kIpcThreads = 4;

struct ShellState {
  ShellContext context;
  std::shared_ptr<Router> router;
  std::vector<std::function<void()>> exit_hooks;
  std::unique_ptr<WorkerPool> workers;
  WebKitWebView* view = nullptr;
};

GBytes* bytes_of(std::string text) {
  auto* owned = new std::string(std::move(text));
  return g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
}

void finish(WebKitURISchemeRequest* request, int status, const std::string& content_type, std::string body,
            HeaderList headers) {
  const auto size = static_cast<gint64>(body.size());
  GBytes* bytes = bytes_of(std::move(body));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer_headers(content_type, std::move(headers))) {
    soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, soup_headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void on_app_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* state = static_cast<const ShellState*>(data);
  AssetAnswer answer =
      answer_asset(*state->context.files, state->context.policy, webkit_uri_scheme_request_get_path(request));
  HeaderList headers;
  if (answer.policy) headers.emplace_back("Content-Security-Policy", *answer.policy);
  finish(request, answer.status, answer.content_type, std::move(answer.body), std::move(headers));
}

// Reads the body's stream part by part, on the thread that made it.
std::function<std::int64_t(char*, std::size_t)> reader(GInputStream* stream) {
  return [stream](char* buffer, std::size_t size) -> std::int64_t {
    return g_input_stream_read(stream, buffer, size, nullptr, nullptr);
  };
}

// The body, or the answer to send instead (too large, or cut off).
std::variant<std::string, IpcResponse> read_body(WebKitURISchemeRequest* request) {
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (stream == nullptr) return std::string();
  auto body = read_ipc_body(reader(stream));
  g_object_unref(stream);
  return body;
}

// Runs a call whose body streams into a file: the file is admitted, the body written into it part by
// part as it is read, and the file put in place. `stream` may be null (an empty body).
IpcResponse write_streamed_body(Router& router, const IpcRequest& ipc, GInputStream* stream) {
  auto opened = router.open_body(ipc);
  if (auto* refused = std::get_if<IpcResponse>(&opened)) return std::move(*refused);
  BodySink& sink = *std::get<std::unique_ptr<BodySink>>(opened);
  if (stream != nullptr) {
    if (std::optional<IpcResponse> failed = stream_ipc_body(reader(stream), sink)) return std::move(*failed);
  }
  return finish_body(sink);
}

struct Finished {
  WebKitURISchemeRequest* request;
  IpcResponse response;
};

// Answers a request whose work ran on a worker: WebKit objects belong to the main thread.
void answer_from_worker(WebKitURISchemeRequest* request, IpcResponse response) {
  auto* done = new Finished{request, std::move(response)};
  g_main_context_invoke(
      nullptr,
      [](gpointer p) -> gboolean {
        std::unique_ptr<Finished> finished(static_cast<Finished*>(p));
        finish(finished->request, finished->response.status, finished->response.content_type,
               std::move(finished->response.body), ipc_cors_headers(kAppOrigin));
        g_object_unref(finished->request);
        return G_SOURCE_REMOVE;
      },
      done);
}

void answer_now(WebKitURISchemeRequest* request, IpcResponse response) {
  finish(request, response.status, response.content_type, std::move(response.body),
         ipc_cors_headers(kAppOrigin));
}

void on_ipc_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* state = static_cast<ShellState*>(data);
  IpcHttpRequest http;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  http.method = method ? method : "GET";
  http.path = webkit_uri_scheme_request_get_path(request);
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer list) {
          static_cast<HeaderList*>(list)->emplace_back(name, value);
        },
        &http.headers);
  }

  auto call = to_ipc_call(http, kAppOrigin, state->context.window.label);
  if (auto* immediate = std::get_if<IpcResponse>(&call)) return answer_now(request, std::move(*immediate));
  IpcRequest ipc = std::get<IpcRequest>(std::move(call));
  // Only our own web view may call; a request from any other (or from no view) is never local
  // content, whatever Origin it carries, so the router refuses it.
  if (webkit_uri_scheme_request_get_web_view(request) != state->view) ipc.local_content = false;

  // A file's content goes on to its file part by part, as it is read, on a worker: the window's
  // thread never writes to the disk. Every other body is read whole, within the size limit.
  if (state->router->streams_body(ipc.command)) {
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    g_object_ref(request);
    state->workers->post([router = state->router, request, stream, call = std::move(ipc)] {
      IpcResponse response = write_streamed_body(*router, call, stream);
      if (stream != nullptr) g_object_unref(stream);
      answer_from_worker(request, std::move(response));
    });
    return;
  }
  auto body = read_body(request);
  if (auto* refused = std::get_if<IpcResponse>(&body)) return answer_now(request, std::move(*refused));
  ipc.body = std::get<std::string>(std::move(body));

  g_object_ref(request);
  dispatch_call(*state->router, *state->workers, std::move(ipc),
                [request](IpcResponse response) { answer_from_worker(request, std::move(response)); });
}

void on_window_destroyed(GtkWidget*, gpointer data) {
  auto* state = static_cast<ShellState*>(data);
  for (const auto& hook : state->exit_hooks) {
    if (hook) hook();
  }
  // The process ends here, inside the event loop: plugin threads may still be waiting (a dialog,
  // a locked database), and nothing they hold needs tearing down once the databases are closed.
  std::fflush(nullptr);
  _exit(0);
}

GtkWidget* create_window(const WindowOptions& options, const RgbaImage& icon) {
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_window_set_title(window, options.title.c_str());
  gtk_window_set_default_size(window, options.width, options.height);
  if (options.min_width > 0 || options.min_height > 0) {
    GdkGeometry geometry{};
    geometry.min_width = options.min_width;
    geometry.min_height = options.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(window, options.resizable);
  gtk_window_set_decorated(window, options.decorated);
  gtk_window_set_position(window, options.centered ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
  gtk_window_set_focus_on_map(window, options.focused);
  gtk_window_set_accept_focus(window, TRUE);
  if (icon.width > 0 && icon.pixels.size() == static_cast<std::size_t>(icon.width * icon.height * 4)) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                 icon.height, icon.width * 4, nullptr, nullptr);
    gtk_window_set_icon(window, pixbuf);
    g_object_unref(pixbuf);
  }
  return widget;
}

}  // namespace

Status run_shell(const ShellBuilder& builder, ShellContext context) {
  if (context.files == nullptr || !context.grants) {
    return make_error(ErrorCategory::kFailed, "the application context has no embedded files or grants");
  }
  if (Status display = open_display(context.application_id); !display.ok()) return display;
  install_key_delivery();

  // Lives until the process ends: the handlers below reach it until then.
  auto* state = new ShellState{std::move(context), nullptr, {}, nullptr, nullptr};
  state->router = std::make_shared<Router>(state->context.grants);
  std::vector<std::string> scripts;
  for (const auto& plugin : builder.plugins()) {
    if (plugin.register_commands) plugin.register_commands(*state->router);
    scripts.insert(scripts.end(), plugin.page_scripts.begin(), plugin.page_scripts.end());
    state->exit_hooks.push_back(plugin.on_exit);
  }
  state->workers = std::make_unique<WorkerPool>(kIpcThreads);

  // The default context: an ephemeral one measured well over twice as slow to the page's first call.
  WebKitWebContext* web_context = WEBKIT_WEB_CONTEXT(g_object_ref(webkit_web_context_get_default()));
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ipc");
  webkit_web_context_register_uri_scheme(web_context, "app", on_app_request, state, nullptr);
  webkit_web_context_register_uri_scheme(web_context, "ipc", on_ipc_request, state, nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  for (const auto& source : scripts) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }

  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                            "user-content-manager", content, nullptr));
  g_object_unref(content);
  g_object_unref(web_context);
  state->view = WEBKIT_WEB_VIEW(view);
  paint_without_gl(state->view);

  GtkWidget* window = create_window(state->context.window, state->context.icon);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(on_window_destroyed), state);
  present_on_activation(GTK_WINDOW(window));
  webkit_web_view_load_uri(state->view, (std::string(kAppOrigin) + "/").c_str());
  if (state->context.window.visible) {
    gtk_widget_show_all(window);
    if (state->context.window.focused) gtk_window_present(GTK_WINDOW(window));
  }
  gtk_main();
  return ok_status();
}

}  // namespace sedorin
