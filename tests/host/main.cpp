// The test host: the built page and the program's router on 127.0.0.1, for the page's integration and
// browser tests. Calls go through the program's own request parsing and plugin set; only the backends
// differ: a dialog that answers from a queue and an opener that only records.

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <variant>

#include <httplib.h>

#include "acl/grant_check.hpp"
#include "core/ipc_call.hpp"
#include "core/json_args.hpp"
#include "core/router.hpp"
#include "host/static_site.hpp"
#include "host/test_backends.hpp"
#include "host/testhost_cli.hpp"
#include "lib/app_config.hpp"
#include "lib/plugin_set.hpp"

namespace {

using namespace sedorin;

// Browsers name the origin of a page's POST (and of a cross-origin GET); a page of another origin must
// reach neither the plugins nor the test endpoints. Test clients outside a browser send none and count
// as the page.
bool from_own_page(const httplib::Request& http, const std::string& own_origin) {
  const std::string origin = http.get_header_value("Origin");
  return origin.empty() || origin == own_origin;
}

void refuse_foreign_origin(const httplib::Request& http, httplib::Response& res) {
  res.status = 403;
  res.set_content("Not allowed from the origin " + http.get_header_value("Origin"),
                  "text/plain; charset=utf-8");
}

// The request as the program's own ipc:// handler would see it: the path after "/ipc", still
// percent-encoded, and an Origin for test clients that send none, since they count as the page.
IpcHttpRequest to_http_request(const httplib::Request& http, std::string body,
                               const std::string& own_origin) {
  IpcHttpRequest request;
  request.method = http.method;
  const std::string_view target(http.target);
  request.path = std::string(target.substr(4, target.find('?') - 4));  // the raw target after "/ipc"
  for (const auto& [name, value] : http.headers) request.headers.emplace_back(name, value);
  if (http.get_header_value("Origin").empty()) request.headers.emplace_back("Origin", own_origin);
  request.body = std::move(body);
  return request;
}

int run(const TestHostOptions& options) {
  auto dialogs = std::make_shared<QueuedDialogBackend>();
  auto opener = std::make_shared<RecordingOpenerBackend>();
  ShellBuilder plugins;
  app_lib::register_plugins(plugins, {dialogs, opener}, options.data_dir);
  Router router(std::make_shared<GrantCheck>());
  for (const auto& plugin : plugins.plugins()) plugin.register_commands(router);

  const StaticSite site(options.dist, app_lib::app_config().csp);
  httplib::Server server;
  // A file's content is streamed to its file whatever its size; every other body is counted while it is
  // read (below) and refused past the limit, so httplib itself must not refuse a large one first.
  server.set_payload_max_length(std::numeric_limits<std::size_t>::max());
  // One request per connection: an idle kept-alive connection would hold up the exit on SIGTERM for
  // its whole timeout, and on loopback a new connection costs next to nothing.
  server.set_keep_alive_max_count(1);
  // Small answers would otherwise wait for the peer's delayed acknowledgement (tens of ms per call).
  server.set_tcp_nodelay(true);
  // A whole file travels in one call. On a loaded machine a client that is sending one was seen to
  // connect and then stay silent for more than the default 5 s, and the connection was cut off before
  // its request; pauses while a body is sent or read are allowed as long. The wait for a first request
  // also holds up the exit on SIGTERM for a client that connects and never sends, so it stays bounded.
  server.set_keep_alive_timeout(20);
  server.set_read_timeout(20, 0);
  server.set_write_timeout(20, 0);
  std::string own_origin;

  server.Post(R"(/ipc/(.+))", [&](const httplib::Request& req, httplib::Response& res,
                                  const httplib::ContentReader& read) {
    auto call = to_ipc_call(to_http_request(req, std::string(), own_origin), own_origin, "main");
    // The rest of a body that is not wanted is still read, and dropped, so that the client gets to
    // read the answer instead of a reset connection.
    const auto drop = [&] { return read([](const char*, std::size_t) { return true; }); };
    IpcResponse answer;
    if (auto* immediate = std::get_if<IpcResponse>(&call)) {
      drop();
      answer = std::move(*immediate);
    } else if (IpcRequest& ipc = std::get<IpcRequest>(call); router.streams_body(ipc.command)) {
      auto opened = router.open_body(ipc);
      if (auto* refused = std::get_if<IpcResponse>(&opened)) {
        drop();
        answer = std::move(*refused);
      } else {
        std::unique_ptr<BodySink> sink = std::move(std::get<std::unique_ptr<BodySink>>(opened));
        std::optional<IpcResponse> failed;
        const bool whole = read([&](const char* data, std::size_t size) {
          if (!failed) failed = write_body_part(*sink, std::string_view(data, size));
          return true;
        });
        if (!whole) {
          answer = IpcResponse::failure(400, "The request body could not be read");
        } else {
          answer = failed ? std::move(*failed) : finish_body(*sink);
        }
      }
    } else {
      BodyBuffer body;
      const bool whole = read([&](const char* data, std::size_t size) {
        body.append(std::string_view(data, size));
        return true;
      });
      if (body.too_large()) {
        answer = IpcResponse::body_too_large();
      } else if (!whole) {
        answer = IpcResponse::failure(400, "The request body could not be read");
      } else {
        ipc.body = std::move(body).take();
        answer = router.handle(std::move(ipc));
      }
    }
    res.status = answer.status;
    if (answer.body.size() <= (std::size_t{1} << 20)) {
      res.set_content(answer.body, answer.content_type);
      return;
    }
    // A whole file's bytes are sent from the answer itself rather than from a copy of them.
    auto body = std::make_shared<std::string>(std::move(answer.body));
    res.set_content_provider(body->size(), answer.content_type,
                             [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               return sink.write(body->data() + offset, length);
                             });
  });
  server.Post("/__test/dialog", [&](const httplib::Request& req, httplib::Response& res) {
    if (!from_own_page(req, own_origin)) return refuse_foreign_origin(req, res);
    const Result<nlohmann::json> parsed = parse_json_text(req.body, "The dialog answers");
    const nlohmann::json body = parsed ? parsed.value() : nlohmann::json();
    const auto answers = body.is_object() ? body.find("answers") : body.end();
    bool valid = body.is_object() && answers != body.end() && answers->is_array();
    if (valid) {
      for (const auto& a : *answers) valid = valid && (a.is_string() || a.is_null());
    }
    if (!valid) {
      res.status = 400;
      res.set_content(R"(Expected {"answers": ["/path" | null, ...]})", "text/plain; charset=utf-8");
      return;
    }
    for (const auto& a : *answers) {
      dialogs->push(a.is_null() ? std::nullopt : std::optional<std::string>(a.get<std::string>()));
    }
    res.set_content(nlohmann::json{{"pending", dialogs->pending()}}.dump(), "application/json");
  });
  server.Get("/__test/opened", [&](const httplib::Request& req, httplib::Response& res) {
    if (!from_own_page(req, own_origin)) return refuse_foreign_origin(req, res);
    res.set_content(opener->opened().dump(), "application/json");
  });
  server.Get(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
    StaticSite::Answer answer = site.get(req.path);
    res.status = answer.status;
    if (!answer.policy.empty()) res.set_header("Content-Security-Policy", answer.policy);
    res.set_content(std::move(answer.body), answer.content_type);
  });
  server.set_error_handler(
      httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        if (res.status != 413) return httplib::Server::HandlerResponse::Unhandled;
        const IpcResponse answer = IpcResponse::body_too_large();
        res.set_content(answer.body, answer.content_type);
        return httplib::Server::HandlerResponse::Handled;
      }));

  // The system library listens with a backlog of 5, too few for a browser test that opens many
  // connections at once: the others were dropped or refused. Listening again on the socket only
  // raises its backlog (the system's net.core.somaxconn still caps it).
  socket_t listening = -1;
  server.set_socket_options([&](socket_t sock) {
    httplib::default_socket_options(sock);
    listening = sock;
  });
  int port = options.port;
  if (port == 0) {
    port = server.bind_to_any_port("127.0.0.1");
  } else if (!server.bind_to_port("127.0.0.1", port)) {
    port = -1;
  }
  if (port < 0) {
    std::cerr << "sedorin-testhost: cannot listen on 127.0.0.1:" << options.port << "\n";
    return 1;
  }
  if (::listen(listening, SOMAXCONN) != 0) {
    std::cerr << "sedorin-testhost: cannot widen the listen backlog\n";
    return 1;
  }
  own_origin = "http://127.0.0.1:" + std::to_string(port);

  // SIGTERM and SIGINT are taken by one thread that stops the server, so the databases close in order.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  std::atomic<bool> stopping = false;
  std::atomic<bool> listening_ended = false;
  std::thread waiter([&] {
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    stopping = true;
    // A signal that comes before the server runs must still stop it: stop() only acts on a running one.
    while (!listening_ended) {
      if (server.is_running()) {
        server.stop();
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });

  std::printf("http://127.0.0.1:%d/\n", port);
  std::fflush(stdout);
  const bool listened = server.listen_after_bind();
  listening_ended = true;
  if (!stopping) pthread_kill(waiter.native_handle(), SIGTERM);  // wakes the waiter
  waiter.join();
  for (const auto& plugin : plugins.plugins()) {
    if (plugin.on_exit) plugin.on_exit();
  }
  return listened || stopping ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Blocked before any thread starts, so only the waiter in run() receives them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  Result<TestHostOptions> options = parse_test_host_cli(argc, argv);
  if (!options) {
    std::cerr << "sedorin-testhost: " << options.error().message << "\n\n" << test_host_usage();
    return 2;
  }
  if (options.value().help) {
    std::cout << test_host_usage();
    return 0;
  }
  if (!std::filesystem::is_regular_file(options.value().dist / "index.html")) {
    std::cerr << "sedorin-testhost: no index.html in " << options.value().dist << "\n";
    return 2;
  }
  return run(options.value());
}
