/*
 * Routes JSON calls through a real Router, with a GrantCheck, to the opener plugin, which has a
 * default OpenerScope and a RecordingOpener backend. Each test checks the status of every call and
 * then the backend's record, so a refused call must leave no entry in that record. The fixture
 * writes three small files into a temporary folder for the path cases.
 */
#include "opener/opener_plugin.hpp"

#include <vector>

#include <gtest/gtest.h>

#include "acl/grant_check.hpp"
#include "support/ipc_calls.hpp"
#include "support/recording_opener.hpp"
#include "support/temp_dir.hpp"

namespace sedorin {
namespace {

namespace fs = std::filesystem;
using testing_support::json_call;
using testing_support::read_text;
using testing_support::RecordingOpener;
using testing_support::TempDir;
using testing_support::write_text;

struct OpenerPluginTest : ::testing::Test {
  OpenerPluginTest() {
    // The plugin is a temporary; the handlers it registers keep the backend and scope alive after
    // it is gone.
    OpenerPlugin(backend, std::make_shared<OpenerScope>()).register_commands(router);
    // Non-ASCII file names check that such paths pass through unchanged.
    write_text(tmp / "座位表.xlsx", "PK");
    write_text(tmp / "Sedorin备份.db", "SQLite");
    write_text(tmp / "run.sh", "#!/bin/sh");
  }
  IpcResponse call(std::string command, const nlohmann::json& args) {
    return router.handle(json_call(std::move(command), args));
  }

  TempDir tmp;
  std::shared_ptr<RecordingOpener> backend = std::make_shared<RecordingOpener>();
  Router router{std::make_shared<GrantCheck>()};
};

TEST_F(OpenerPluginTest, OpensWorkbooksAndBackupsWithTheDefaultApplicationOnly) {
  const std::string xlsx = (tmp / "座位表.xlsx").string();
  struct Case {
    nlohmann::json args;
    int status;
  };
  // 200 means the file was opened. 403 means refused by `with`, even an empty one, or by the
  // scope. 404 means no such file. 400 means a relative path or no path at all.
  const Case cases[] = {
      {{{"path", xlsx}}, 200},
      {{{"path", (tmp / "Sedorin备份.db").string()}}, 200},
      {{{"path", xlsx}, {"with", "/bin/sh"}}, 403},  // another application
      {{{"path", xlsx}, {"with", ""}}, 403},
      {{{"path", (tmp / "run.sh").string()}}, 403},
      {{{"path", (tmp / "gone.xlsx").string()}}, 404},
      {{{"path", "座位表.xlsx"}}, 400},
      {nlohmann::json::object(), 400},
  };
  for (const auto& c : cases)
    EXPECT_EQ(call("plugin:opener|open_path", c.args).status, c.status) << c.args.dump();
  // Only the two 200 cases reach the backend, recorded in call order.
  EXPECT_EQ(backend->opened,
            (std::vector<std::string>{"path " + xlsx, "path " + (tmp / "Sedorin备份.db").string()}));
}

TEST_F(OpenerPluginTest, OpensOnlyAddressesOfTheFourSchemes) {
  EXPECT_EQ(call("plugin:opener|open_url", {{"url", "https://example.com"}}).status, 200);
  EXPECT_EQ(call("plugin:opener|open_url", {{"url", "mailto:teacher@example.com"}}).status, 200);
  EXPECT_EQ(call("plugin:opener|open_url", {{"url", "file:///etc/passwd"}}).status, 403);
  EXPECT_EQ(call("plugin:opener|open_url", {{"url", "https://example.com"}, {"with", "firefox"}}).status,
            403);
  // A number where a string is required fails argument parsing with 400, before the scope is
  // consulted.
  EXPECT_EQ(call("plugin:opener|open_url", {{"url", 42}}).status, 400);
  EXPECT_EQ(backend->opened,
            (std::vector<std::string>{"url https://example.com", "url mailto:teacher@example.com"}));
}

TEST_F(OpenerPluginTest, RevealsExistingFilesByTheirRealPath) {
  // The "." segment is absent from the recorded path, and run.sh is revealed even though open_path
  // refuses it.
  EXPECT_EQ(call("plugin:opener|reveal_item_in_dir", {{"path", (tmp / "." / "run.sh").string()}}).status,
            200);
  EXPECT_EQ(call("plugin:opener|reveal_item_in_dir", {{"path", (tmp / "gone").string()}}).status, 404);
  EXPECT_EQ(call("plugin:opener|reveal_item_in_dir", {{"path", "run.sh"}}).status, 400);
  EXPECT_EQ(backend->opened, (std::vector<std::string>{"reveal " + (tmp / "run.sh").string()}));
}

}  // namespace
}  // namespace sedorin
