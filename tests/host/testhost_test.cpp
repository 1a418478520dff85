/*
 * Tests the command-line parser and StaticSite inside the test process, then the built host binary
 * end to end. SiteTest writes a miniature dist folder plus a file just outside it. HostTest builds
 * on that fixture: HostProcess forks and runs the binary, and blocks until the child prints its
 * URL line. An HTTP client is then pointed at the port taken from that line. Base classes and
 * members are built in declaration order, so the page exists before the host starts and the port
 * is known before the client is made. When the fixture is torn down, the host is stopped with
 * SIGTERM unless a test has already stopped it.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "host/static_site.hpp"
#include "host/testhost_cli.hpp"
#include "support/ipc_calls.hpp"
#include "support/temp_dir.hpp"

namespace sedorin {
namespace {

namespace fs = std::filesystem;
using testing_support::encode_uri_component;
using testing_support::read_text;
using testing_support::TempDir;
using testing_support::write_text;

// Each case lists the arguments after the program name, whether parsing succeeds, and the expected
// port. The failing cases cover a missing required flag, a flag with no value at the end, an
// out-of-range port, a port with trailing junk, and an unknown flag.
TEST(TestHostCli, ReadsItsFlagsAndNamesWhatIsWrong) {
  struct Case {
    std::vector<const char*> args;
    bool ok;
    std::uint16_t port;
  };
  const Case cases[] = {
      {{"--dist", "dist", "--data-dir", "/tmp/d"}, true, 0},
      {{"--dist=dist", "--data-dir=/tmp/d", "--port=8123"}, true, 8123},
      {{"--dist", "dist", "--data-dir", "/tmp/d", "--port", "0"}, true, 0},
      {{"--data-dir", "/tmp/d"}, false, 0},
      {{"--dist", "dist"}, false, 0},
      {{"--dist", "dist", "--data-dir"}, false, 0},
      {{"--dist", "dist", "--data-dir", "/tmp/d", "--port", "70000"}, false, 0},
      {{"--dist", "dist", "--data-dir", "/tmp/d", "--port", "80x"}, false, 0},
      {{"--dist", "dist", "--data-dir", "/tmp/d", "--verbose"}, false, 0},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv{"sedorin-testhost"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto parsed = parse_test_host_cli(static_cast<int>(argv.size()), argv.data());
    // Streaming the last argument identifies which case failed.
    ASSERT_EQ(parsed.ok(), c.ok) << (c.args.empty() ? "" : c.args.back());
    if (c.ok) {
      EXPECT_EQ(parsed.value().port, c.port);
    } else {
      EXPECT_FALSE(parsed.error().message.empty());
    }
  }
  const char* help[] = {"sedorin-testhost", "--help"};
  EXPECT_TRUE(parse_test_host_cli(2, help).value().help);
  // The usage text must name every flag and both test endpoints.
  for (const char* flag : {"--dist", "--data-dir", "--port", "/__test/dialog", "/__test/opened"}) {
    EXPECT_NE(test_host_usage().find(flag), std::string::npos) << flag;
  }
}

// A built page in miniature: index.html loads one script whose content is "abc".
struct SiteTest : ::testing::Test {
  SiteTest() {
    fs::create_directories(tmp / "dist" / "assets");
    write_text(tmp / "dist" / "index.html",
               R"(<!doctype html><script type="module" crossorigin src="/assets/index-abc.js"></script>)");
    write_text(tmp / "dist" / "assets" / "index-abc.js", "abc");
    // secret.txt lies beside dist, outside the root, as the target of the escape attempts below.
    write_text(tmp / "secret.txt", "secret");
  }
  TempDir tmp;
};

TEST_F(SiteTest, ServesThePageWithThePolicyAndNothingOutsideIt) {
  const StaticSite site(tmp / "dist", "default-src 'self'; img-src 'self' data:");
  // SHA-256 of "abc", base64.
  const std::string hash = "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='";
  // The stored directives come first and script-src follows them, carrying 'self' and the script's
  // hash.
  EXPECT_EQ(site.html_policy(), "default-src 'self'; img-src 'self' data:; script-src 'self' " + hash);

  const StaticSite::Answer index = site.get("/");
  EXPECT_EQ(index.status, 200);
  EXPECT_EQ(index.content_type, "text/html; charset=utf-8");
  EXPECT_EQ(index.policy, site.html_policy());
  const StaticSite::Answer script = site.get("/assets/index-abc.js");
  EXPECT_EQ(script.body, "abc");
  // Only HTML answers carry the policy; a script answer's policy stays empty.
  EXPECT_TRUE(script.policy.empty());

  // The symlink sits inside the root but points at secret.txt. canonical follows it, and the root
  // comparison then refuses it.
  fs::create_symlink(tmp / "secret.txt", tmp / "dist" / "assets" / "leak.js");
  // In order, these hit the ".." check twice, then the root comparison, the regular-file check,
  // the missing-file check, and the leading-slash check twice.
  for (const char* outside : {"/../secret.txt", "/assets/../../secret.txt", "/assets/leak.js", "/assets",
                              "/missing.js", "secret.txt", ""}) {
    EXPECT_EQ(site.get(outside).status, 404) << outside;
  }
  // The explicit length of 15 keeps the NUL and ".js" in the string; a bare literal would stop at
  // the NUL.
  EXPECT_EQ(site.get(std::string("/index.html\0.js", 15)).status, 404);
}

// The built test host, started as a child process the way the page's tests start it.
class HostProcess {
 public:
  HostProcess(const fs::path& dist, const fs::path& data) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    // In the child, the pipe's write end becomes standard output and both original ends are
    // closed, so the host's first line arrives on the parent's read end.
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      execl(SEDORIN_TESTHOST_PATH, SEDORIN_TESTHOST_PATH, "--dist", dist.c_str(), "--data-dir", data.c_str(),
            static_cast<char*>(nullptr));
      // Reached only if execl fails. _exit leaves at once without running the copied process's
      // exit handlers.
      _exit(127);
    }
    // Closing the parent's write end lets read see end-of-file if the child exits without
    // printing; otherwise the read below would block forever.
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    url_ = line;
  }
  ~HostProcess() {
    // stop sets pid_ to -1, so a test that already stopped the host is not signalled again here.
    if (pid_ > 0) stop();
  }
  [[nodiscard]] const std::string& url() const { return url_; }
  [[nodiscard]] int port() const { return std::stoi(url_.substr(url_.rfind(':') + 1)); }
  [[nodiscard]] pid_t pid() const { return pid_; }

  // SIGTERM, then the exit status (or -1 when it did not end within 10 s).
  int stop() {
    kill(pid_, SIGTERM);
    // 1000 polls of 10 ms each make up the 10-second limit.
    for (int i = 0; i < 1000; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        // A death by signal maps to 128 plus the signal number, so an unhandled SIGTERM gives 143
        // rather than 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid_, SIGKILL);
    // A blocking waitpid after SIGKILL reaps the child so it does not linger as a zombie.
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return -1;
  }

 private:
  pid_t pid_ = -1;
  std::string url_;
};

struct HostTest : SiteTest {
  // This body runs after the members below are built, so the data folder is created after the host
  // has started and printed its URL.
  HostTest() { fs::create_directories(data); }
  // POSTs a page call the way the page's invoke does.
  httplib::Result ipc(const std::string& encoded_command, const std::string& body,
                      const std::string& type = "application/json", httplib::Headers headers = {}) {
    // The command goes in the path already percent-encoded, as the page sends it.
    return client.Post(("/ipc/" + encoded_command).c_str(), headers, body, type.c_str());
  }
  fs::path data = tmp / "data";
  HostProcess host{tmp / "dist", data};
  httplib::Client client{"127.0.0.1", host.port()};
};

TEST_F(HostTest, ServesThePageAndRoutesPageCallsThroughTheGrants) {
  ASSERT_EQ(host.url().rfind("http://127.0.0.1:", 0), 0u) << host.url();
  EXPECT_EQ(host.url().back(), '/');

  auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  const std::string policy = page->get_header_value("Content-Security-Policy");
  EXPECT_EQ(policy.rfind("default-src 'self'; connect-src", 0), 0u) << policy;
  EXPECT_NE(policy.find("script-src 'self' 'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='"),
            std::string::npos)
      << policy;

  // A save dialog answered from the queue widens the scope; the file is then written and opened.
  const fs::path chosen = tmp / "座位表 一班.xlsx";
  // One answer is queued. The save call below takes it, so the open call that follows finds the
  // queue empty and gets null.
  auto queued = client.Post("/__test/dialog", nlohmann::json{{"answers", {chosen.string()}}}.dump(),
                            "application/json");
  ASSERT_TRUE(queued);
  EXPECT_EQ(queued->status, 200);
  auto saved = ipc("plugin%3Adialog%7Csave", R"({"options":{"defaultPath":"座位表.xlsx"}})");
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->body, nlohmann::json(chosen.string()).dump());
  auto cancelled = ipc("plugin%3Adialog%7Copen", "{}");
  EXPECT_EQ(cancelled->body, "null");

  const std::string encoded_path = encode_uri_component(chosen.string());
  // The file's bytes travel as the raw body. The target path goes in a header, percent-encoded
  // because the chosen name is not ASCII.
  auto written = ipc("plugin%3Afs%7Cwrite_file", "PK\x03\x04", "application/octet-stream",
                     {{"path", encoded_path}, {"options", "undefined"}});
  ASSERT_TRUE(written);
  EXPECT_EQ(written->status, 200) << written->body;
  EXPECT_EQ(read_text(chosen), "PK\x03\x04");

  auto opened = ipc("plugin%3Aopener%7Copen_path", nlohmann::json{{"path", chosen.string()}}.dump());
  EXPECT_EQ(opened->status, 200) << opened->body;
  auto record = client.Get("/__test/opened");
  ASSERT_TRUE(record);
  // Exactly one record is expected, showing that the opener was asked once, for the written file.
  EXPECT_EQ(nlohmann::json::parse(record->body),
            (nlohmann::json::array({{{"command", "open_path"}, {"target", chosen.string()}}})));
}

TEST_F(HostTest, RefusesWhatThePageMayNotDo) {
  auto not_granted = ipc("plugin%3Afs%7Cread_dir", R"({"path":"/"})");
  // Each refusal has its own status: 403 for a command without a grant, 501 for an unsupported
  // one, and 403 for a foreign Origin.
  EXPECT_EQ(not_granted->status, 403);
  auto unsupported = ipc("plugin%3Afs%7Copen", "{}");
  EXPECT_EQ(unsupported->status, 501);
  auto foreign = ipc("plugin%3Adialog%7Copen", "{}", "application/json", {{"Origin", "http://evil.example"}});
  EXPECT_EQ(foreign->status, 403);
  auto bad_queue = client.Post("/__test/dialog", R"({"answers":[1]})", "application/json");
  // Answers must be strings or null; a number gives 400.
  EXPECT_EQ(bad_queue->status, 400);

  // Regression: a page of another origin could queue a dialog answer (a text/plain POST needs no
  // preflight) and so have the next dialog grant a path of its choosing.
  const httplib::Headers evil{{"Origin", "http://evil.example"}};
  auto planted = client.Post("/__test/dialog", evil, R"({"answers":["/victim"]})", "text/plain");
  ASSERT_TRUE(planted);
  EXPECT_EQ(planted->status, 403);
  // The next dialog still answers null, which shows the refused POST queued nothing.
  EXPECT_EQ(ipc("plugin%3Adialog%7Copen", "{}")->body, "null") << "the planted answer was queued";
  auto peeked = client.Get("/__test/opened", evil);
  ASSERT_TRUE(peeked);
  EXPECT_EQ(peeked->status, 403);

  // One byte over the limit: 64u << 20 is 67,108,864 bytes.
  const std::string huge((64u << 20) + 1, 'x');
  auto too_big = ipc("plugin%3Asql%7Cexecute", huge, "application/json");
  ASSERT_TRUE(too_big) << "no answer to a huge body";
  EXPECT_EQ(too_big->status, 413);
  EXPECT_NE(too_big->body.find("64 MiB"), std::string::npos);

  // Regression: a chunked body announces no size and was read whole (80 MiB answered 200).
  const std::string chunk(1 << 20, 'x');
  // Returns a content provider that sends no size. httplib calls it with the byte offset sent so
  // far, and each call writes 1 MiB until the offset reaches size, so 80u << 20 sends 80 chunks
  // before done. The provider holds chunk by reference, and chunk outlives the Post call.
  const auto chunked_body = [&](std::size_t size) {
    return [&chunk, size](std::size_t offset, httplib::DataSink& sink) {
      if (offset >= size) {
        sink.done();
      } else {
        sink.write(chunk.data(), chunk.size());
      }
      return true;
    };
  };
  auto chunked = client.Post("/ipc/plugin%3Asql%7Cselect", chunked_body(80u << 20), "application/json");
  ASSERT_TRUE(chunked) << "no answer to a huge chunked body";
  EXPECT_EQ(chunked->status, 413);
  EXPECT_NE(chunked->body.find("64 MiB"), std::string::npos);
  // The refused select never opened the database, so no file was created for it.
  EXPECT_FALSE(fs::exists(data / "seating.db"));
}

// Regression: a backup over 64 MiB, written by the program itself, could not be restored: write_file
// refused it as too large. A file's content goes to its file as it arrives, with or without a size
// announced.
TEST_F(HostTest, WritesAFileOfAnySizeWhateverTheBodyLimit) {
  // Base folder 14 resolves into the data folder, so the write lands at data/seating.db.
  const httplib::Headers headers{{"path", "seating.db"}, {"options", R"({"baseDir":14})"}};
  const std::string chunk(1 << 20, 'y');
  auto chunked = client.Post(
      "/ipc/plugin%3Afs%7Cwrite_file", headers,
      [&](std::size_t offset, httplib::DataSink& sink) {
        if (offset >= (80u << 20)) {
          sink.done();
        } else {
          sink.write(chunk.data(), chunk.size());
        }
        return true;
      },
      "application/octet-stream");
  ASSERT_TRUE(chunked);
  EXPECT_EQ(chunked->status, 200) << chunked->body;
  // 80 MiB was streamed in chunks, well above the 64 MiB body limit, and all of it reached the
  // file.
  EXPECT_EQ(fs::file_size(data / "seating.db"), 80u << 20);

  std::string sized((70u << 20) + 3, 'z');
  // Changing the last byte lets the comparison catch a lost or truncated tail.
  sized.back() = 'e';
  auto announced = client.Post("/ipc/plugin%3Afs%7Cwrite_file", headers, sized, "application/octet-stream");
  ASSERT_TRUE(announced);
  EXPECT_EQ(announced->status, 200) << announced->body;
  // EXPECT_TRUE around == avoids printing two 70 MiB strings if the check fails.
  EXPECT_TRUE(read_text(data / "seating.db") == sized);

  // A call the grants refuse is refused before anything is written, its body dropped.
  auto refused = client.Post("/ipc/plugin%3Afs%7Cwrite_file",
                             {{"path", "seating.db"}, {"Origin", "http://evil.example"}}, sized,
                             "application/octet-stream");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 403);
  // Only seating.db from the earlier writes is in the folder; the refused call created nothing
  // else.
  EXPECT_EQ(std::distance(fs::directory_iterator(data), fs::directory_iterator()), 1);
}

TEST_F(HostTest, OpensTheSeatingDatabaseInTheDataFolderAndClosesItOnSigterm) {
  auto loaded = ipc("plugin%3Asql%7Cload", R"({"db":"sqlite:seating.db"})");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->status, 200) << loaded->body;
  auto classes = ipc("plugin%3Asql%7Cselect",
                     R"({"db":"sqlite:seating.db","query":"SELECT * FROM classes","values":[]})");
  EXPECT_EQ(classes->body, "[]");
  EXPECT_TRUE(fs::exists(data / "seating.db"));
  // Zero means the host handled SIGTERM and exited normally rather than dying from the signal.
  EXPECT_EQ(host.stop(), 0);
  // Closed cleanly: the write-ahead log was folded back and removed.
  EXPECT_FALSE(fs::exists(data / "seating.db-wal"));
}

// Regression: the host listened with a backlog of 5, so when many clients connected at once (a browser
// test's page and its parallel calls) the system dropped or refused the connections it could not queue.
TEST_F(HostTest, ManyClientsConnectingAtOnceAreAllQueued) {
  constexpr int kClients = 64;
  // Stopped, the host accepts nothing: every connection waits in the listen queue.
  ASSERT_EQ(kill(host.pid(), SIGSTOP), 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(host.port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::vector<pollfd> sockets;
  for (int i = 0; i < kClients; ++i) {
    // Non-blocking sockets make connect return at once, with EINPROGRESS when the handshake is
    // still pending.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    const int rc = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    EXPECT_TRUE(rc == 0 || errno == EINPROGRESS) << std::strerror(errno);
    sockets.push_back({fd, POLLOUT, 0});
  }
  // Queued connections complete at once; the guard only ends the wait for those the system dropped.
  int connected = 0;
  const auto given_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Each round recounts every socket from zero. A socket counts as connected when it is writable
  // and SO_ERROR reports no error.
  while (connected < kClients && std::chrono::steady_clock::now() < given_up) {
    connected = 0;
    for (pollfd& peer : sockets) peer.revents = 0;
    poll(sockets.data(), sockets.size(), 100);
    for (const pollfd& peer : sockets) {
      int error = 0;
      socklen_t size = sizeof(error);
      getsockopt(peer.fd, SOL_SOCKET, SO_ERROR, &error, &size);
      connected += (peer.revents & POLLOUT) != 0 && error == 0;
    }
  }
  for (const pollfd& peer : sockets) close(peer.fd);
  // Resuming the host lets it serve the GET below and handle the fixture's SIGTERM at teardown.
  kill(host.pid(), SIGCONT);
  EXPECT_EQ(connected, kClients);
  // The host serves on.
  auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
}

TEST_F(HostTest, EndsWithStatusZeroOnSigterm) {
  EXPECT_EQ(host.stop(), 0);
}

}  // namespace
}  // namespace sedorin
