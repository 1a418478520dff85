/*
 * Checks that the router runs the call check before any lookup or handler, and that handler
 * results and failures reach the caller as responses. SetCheck grants a fixed set of commands, and
 * only to local content in window "main". The fixture registers handlers that echo, fail, throw,
 * or lie outside the grants. The ordered test shows the two halves of an ordered command: the
 * arrival part runs in arrive() order, and the work runs whenever run() is called.
 */
#include "core/router.hpp"

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace sedorin {
namespace {

// A call passes only when all three hold: local content, window "main", and a command in the set.
// Failing any one of them gives a refusal.
class SetCheck : public CallCheck {
 public:
  explicit SetCheck(std::set<std::string> allowed) : allowed_(std::move(allowed)) {}
  bool allows(std::string_view window, std::string_view command, bool local) const override {
    return local && window == "main" && allowed_.count(std::string(command)) > 0;
  }

 private:
  std::set<std::string> allowed_;
};

struct RouterTest : ::testing::Test {
  RouterTest()
      : router(std::make_shared<SetCheck>(
            std::set<std::string>{"plugin:t|echo", "plugin:t|fail", "plugin:t|throw", "plugin:t|missing"})) {
    // Counts its runs, so a test can prove that a refused call never got this far.
    router.add("plugin:t|echo", [this](const IpcRequest& r) -> Result<IpcResponse> {
      ++calls;
      return IpcResponse::text(r.body);
    });
    router.add("plugin:t|fail", [](const IpcRequest&) -> Result<IpcResponse> {
      return make_error(ErrorCategory::kFailed, "UNIQUE constraint failed: t.x");
    });
    router.add("plugin:t|throw",
               [](const IpcRequest&) -> Result<IpcResponse> { throw std::runtime_error("boom"); });
    // Not granted: registered so that the check, not the lookup, must refuse it.
    router.add("plugin:t|secret", [this](const IpcRequest&) -> Result<IpcResponse> {
      // Counted too, so a refused call that reached this handler would show in `calls`.
      ++calls;
      return IpcResponse::text("leak");
    });
  }
  static IpcRequest call(std::string command, bool local = true, std::string window = "main") {
    IpcRequest r;
    r.command = std::move(command);
    r.body = "hi";
    r.local_content = local;
    r.window_label = std::move(window);
    return r;
  }
  Router router;
  int calls = 0;
};

// Each case fails a different part of the check. The last command is neither granted nor
// registered, and it still gets 403 rather than 501, because the check comes before the lookup.
TEST_F(RouterTest, RefusalsNeverReachTheHandler) {
  struct Case {
    IpcRequest request;
    int status;
  };
  const Case cases[] = {
      {call("plugin:t|secret"), 403},                 // registered but not granted
      {call("plugin:t|echo", /*local=*/false), 403},  // a remote caller
      {call("plugin:t|echo", true, "other"), 403},    // another window
      {call("plugin:nope|x"), 403},                   // unknown and not granted
  };
  for (const auto& c : cases) {
    IpcResponse response = router.handle(c.request);
    EXPECT_EQ(response.status, c.status) << c.request.command;
    // rfind with position 0 can only match at the start, so this asks whether the content type
    // begins with text/plain.
    EXPECT_EQ(response.content_type.rfind("text/plain", 0), 0u);
    EXPECT_FALSE(response.body.empty());
  }
  EXPECT_EQ(calls, 0);
}

TEST_F(RouterTest, GrantedCallsDispatchAndFailuresTravelAsPlainText) {
  IpcResponse echoed = router.handle(call("plugin:t|echo"));
  EXPECT_EQ(echoed.status, 200);
  EXPECT_EQ(echoed.body, "hi");
  EXPECT_EQ(calls, 1);

  // A kFailed error becomes 500, with its message as the whole body.
  IpcResponse failed = router.handle(call("plugin:t|fail"));
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.body, "UNIQUE constraint failed: t.x");

  // An exception thrown by a handler is still answered, as 500 with its text in the body, instead
  // of escaping handle().
  IpcResponse thrown = router.handle(call("plugin:t|throw"));
  EXPECT_EQ(thrown.status, 500);
  EXPECT_NE(thrown.body.find("boom"), std::string::npos);
}

// The arrival handler records "arrived" at once and returns work that records "ran" later. An
// empty body is refused as kBadRequest, and the second command throws from its arrival handler.
TEST(RouterOrdered, AnOrderedCommandTakesItsPlaceOnArrivalAndWorksWhenRun) {
  Router router(std::make_shared<SetCheck>(std::set<std::string>{"plugin:t|queue", "plugin:t|broken"}));
  std::vector<std::string> events;
  router.add_ordered("plugin:t|queue", [&](const IpcRequest& r) -> Result<CallWork> {
    if (r.body.empty()) return make_error(ErrorCategory::kBadRequest, "empty");
    events.push_back("arrived " + r.body);
    return CallWork([&events, body = r.body]() -> Result<IpcResponse> {
      events.push_back("ran " + body);
      return IpcResponse::text(body);
    });
  });
  router.add_ordered("plugin:t|broken",
                     [](const IpcRequest&) -> Result<CallWork> { throw std::runtime_error("boom"); });
  const auto request = [](std::string command, std::string body, bool local = true) {
    IpcRequest r;
    r.command = std::move(command);
    r.body = std::move(body);
    r.local_content = local;
    return r;
  };

  const PendingCall first = router.arrive(request("plugin:t|queue", "1"));
  const PendingCall second = router.arrive(request("plugin:t|queue", "2"));
  EXPECT_EQ(events, (std::vector<std::string>{"arrived 1", "arrived 2"}));
  // Running the second call first shows that run() order is free; the arrival order was already
  // fixed inside arrive().
  EXPECT_EQ(second.run().body, "2");
  EXPECT_EQ(first.run().body, "1");
  EXPECT_EQ(events, (std::vector<std::string>{"arrived 1", "arrived 2", "ran 2", "ran 1"}));

  // A refused call and a failed arrival answer at once; nothing is left to run.
  EXPECT_EQ(router.arrive(request("plugin:t|queue", "3", /*local=*/false)).run().status, 403);
  // The arrival handler's kBadRequest for an empty body becomes 400, and no work is recorded.
  EXPECT_EQ(router.arrive(request("plugin:t|queue", "")).run().status, 400);
  // A throwing arrival handler is answered as 500.
  EXPECT_EQ(router.arrive(request("plugin:t|broken", "x")).run().status, 500);
  // Still four events: none of the three refused or failed calls ran any work.
  EXPECT_EQ(events.size(), 4u);
}

TEST_F(RouterTest, GrantedButUnimplementedAnswersNotSupported) {
  // This command is granted but never registered, so the check passes, the lookup finds nothing,
  // and the answer is 501.
  IpcResponse response = router.handle(call("plugin:t|missing"));
  EXPECT_EQ(response.status, 501);
  EXPECT_NE(response.body.find("not supported"), std::string::npos);
}

}  // namespace
}  // namespace sedorin
