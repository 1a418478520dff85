#include "core/ipc_call.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>

#include <gtest/gtest.h>

namespace sedorin {
namespace {

constexpr std::string_view kOrigin = "app://localhost";

IpcHttpRequest post(std::string path, HeaderList headers, std::string body = "") {
  return IpcHttpRequest{"POST", std::move(path), std::move(headers), std::move(body)};
}

// A body that the web view hands over `total` bytes long, in pieces of up to 10,000 bytes; `fail_at`
// makes the read fail once that many bytes were given.
struct FakeBody {
  std::size_t total;
  // SIZE_MAX means the read never fails.
  std::size_t fail_at = SIZE_MAX;
  std::size_t given = 0;
  std::int64_t operator()(char* buffer, std::size_t size) {
    if (given >= fail_at) return -1;
    // read_ipc_body offers 64 KiB, so each call gives 10,000 bytes until fewer remain.
    const std::size_t n = std::min({size, total - given, std::size_t{10'000}});
    std::fill_n(buffer, n, 'x');
    given += n;
    return static_cast<std::int64_t>(n);
  }
};

// Regression: the window read a body of any size into memory; now reading stops past the limit.
TEST(IpcBody, IsReadUpToTheLimitAndRefusedPastIt) {
  // Exactly kMaxBodyBytes is accepted, so the limit is inclusive.
  FakeBody whole{kMaxBodyBytes};
  auto read = read_ipc_body(std::ref(whole));
  ASSERT_TRUE(std::holds_alternative<std::string>(read));
  EXPECT_EQ(std::get<std::string>(read).size(), kMaxBodyBytes);

  FakeBody huge{80u << 20};
  read = read_ipc_body(std::ref(huge));
  ASSERT_TRUE(std::holds_alternative<IpcResponse>(read));
  EXPECT_EQ(std::get<IpcResponse>(read).status, 413);
  EXPECT_NE(std::get<IpcResponse>(read).body.find("64 MiB"), std::string::npos);
  // The chunk that crosses the limit is the last one read, so at most one 10,000-byte piece past
  // the limit is consumed.
  EXPECT_LE(huge.given, kMaxBodyBytes + 10'000) << "reading must stop at the limit";

  // The first read gives all 1,000 bytes and the next one fails instead of returning 0. A body
  // fully received but not ended cleanly therefore still gets 400.
  FakeBody broken{1000, 500};
  read = read_ipc_body(std::ref(broken));
  ASSERT_TRUE(std::holds_alternative<IpcResponse>(read));
  EXPECT_EQ(std::get<IpcResponse>(read).status, 400);
}

TEST(IpcCall, CarriesCommandHeadersAndBodyOfOurOwnPage) {
  auto call = to_ipc_call(post("/plugin%3Afs%7Cwrite_file",
                               {{"Origin", "app://localhost"},
                                {"Content-Type", "application/octet-stream"},
                                {"path", "%2Ftmp%2F%E5%90%8D%E5%8D%95.xlsx"},
                                {"Options", "{}"}},
                               std::string("\x00\x01\xff", 3)),
                          kOrigin, "main");
  ASSERT_TRUE(std::holds_alternative<IpcRequest>(call));
  const auto& request = std::get<IpcRequest>(call);
  // The path is percent-decoded once into the command. Header values keep their encoding, and
  // header names are lower-cased, as "Options" shows.
  EXPECT_EQ(request.command, "plugin:fs|write_file");
  EXPECT_EQ(request.body, std::string("\x00\x01\xff", 3));
  EXPECT_EQ(request.content_type, "application/octet-stream");
  ASSERT_NE(request.header("path"), nullptr);
  EXPECT_EQ(*request.header("path"), "%2Ftmp%2F%E5%90%8D%E5%8D%95.xlsx");  // the plugin decodes it
  ASSERT_NE(request.header("options"), nullptr);
  EXPECT_EQ(request.window_label, "main");
  // The Origin header equals kOrigin exactly, so the call is local.
  EXPECT_TRUE(request.local_content);
}

TEST(IpcCall, OnlyTheExactAppOriginIsLocalContent) {
  // Each near miss (a suffix, a trailing slash, upper case, empty) still becomes a call, only not
  // local content. Refusing it is left to the router.
  for (const char* origin : {"null", "http://localhost", "app://localhost.evil", "app://localhost/",
                             "APP://LOCALHOST", "https://example.com", ""}) {
    auto call = to_ipc_call(post("/plugin%3Asql%7Cselect", {{"Origin", origin}}), kOrigin, "main");
    ASSERT_TRUE(std::holds_alternative<IpcRequest>(call)) << origin;
    EXPECT_FALSE(std::get<IpcRequest>(call).local_content) << origin;
  }
  // A request without an Origin header is not local either.
  auto without = to_ipc_call(post("/plugin%3Asql%7Cselect", {}), kOrigin, "main");
  EXPECT_FALSE(std::get<IpcRequest>(without).local_content);
}

TEST(IpcCall, ContentTypeLosesItsParametersAndCase) {
  auto call =
      to_ipc_call(post("/x", {{"content-type", " Application/JSON ; charset=UTF-8"}}), kOrigin, "main");
  // The parameters after ';' are dropped, then the case and the surrounding blanks.
  EXPECT_EQ(std::get<IpcRequest>(call).content_type, "application/json");
}

TEST(IpcCall, AnswersWhatNamesNoCallAtOnce) {
  struct Case {
    IpcHttpRequest request;
    int status;
  };
  // "/" and "" name no command, "%3" and "%zz" are bad escapes, and "%00" decodes to a NUL, which
  // is refused.
  const Case cases[] = {
      {{"OPTIONS", "/plugin%3Asql%7Cselect", {}, ""}, 204},
      {{"GET", "/plugin%3Asql%7Cselect", {}, ""}, 405},
      {{"POST", "/", {}, ""}, 404},
      {{"POST", "", {}, ""}, 404},
      {{"POST", "/plugin%3", {}, ""}, 404},
      {{"POST", "/bad%zzescape", {}, ""}, 404},
      {{"POST", "/nul%00", {}, ""}, 404},
  };
  for (const auto& c : cases) {
    auto call = to_ipc_call(c.request, kOrigin, "main");
    ASSERT_TRUE(std::holds_alternative<IpcResponse>(call)) << c.request.method << " " << c.request.path;
    EXPECT_EQ(std::get<IpcResponse>(call).status, c.status) << c.request.method << " " << c.request.path;
  }
}

// Regression: without Content-Type among the headers the page took every JSON answer for bytes.
TEST(IpcCall, AnswerHeadersCarryTheContentTypeOnce) {
  const HeaderList headers =
      answer_headers("application/json", {{"content-type", "text/plain"}, {"Vary", "Origin"}});
  // The lower-case content-type from the extras is dropped, and the remaining headers keep their
  // order after it.
  EXPECT_EQ(headers, (HeaderList{{"Content-Type", "application/json"}, {"Vary", "Origin"}}));
}

TEST(IpcCall, CorsHeadersNameOnlyOurOrigin) {
  const HeaderList headers = ipc_cors_headers(kOrigin);
  ASSERT_FALSE(headers.empty());
  // Only the app origin is granted, and it comes first.
  EXPECT_EQ(headers.front(),
            (std::pair<std::string, std::string>{"Access-Control-Allow-Origin", "app://localhost"}));
}

}  // namespace
}  // namespace sedorin
