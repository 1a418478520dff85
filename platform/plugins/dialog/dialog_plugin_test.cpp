/*
 * Drives the dialog plugin through a router together with the file-system plugin. The point is
 * that a path the user picks becomes reachable by read_file and write_file, while other files stay
 * refused. FakeDialogs plays the user: it answers from a queue and records each request. Malformed
 * options must fail before the backend is asked, and the message command works only with a backend
 * that overrides show_message.
 */
#include "dialog/dialog_plugin.hpp"

#include <deque>
#include <vector>

#include <gtest/gtest.h>

#include "acl/grant_check.hpp"
#include "fs/fs_plugin.hpp"
#include "support/ipc_calls.hpp"
#include "support/temp_dir.hpp"

namespace sedorin {
namespace {

namespace fs = std::filesystem;
using testing_support::json_call;
using testing_support::read_text;
using testing_support::TempDir;
using testing_support::write_text;

// Answers from a queue (empty: cancelled) and keeps what it was asked.
class FakeDialogs : public DialogBackend {
 public:
  // Records the request before answering, so a test can tell whether a dialog would have been
  // shown at all. It also sees the decoded filters and flags.
  std::optional<std::string> pick(const DialogRequest& request) override {
    asked.push_back(request);
    if (answers.empty()) return std::nullopt;
    auto answer = answers.front();
    answers.pop_front();
    return answer;
  }
  std::deque<std::optional<std::string>> answers;
  std::vector<DialogRequest> asked;
};

// Overrides show_message and records each box; FakeDialogs keeps the default, which reports
// kUnsupported.
class FakeMessageBoxes : public FakeDialogs {
 public:
  Status show_message(const DialogMessage& message) override {
    shown.push_back(message);
    return ok_status();
  }
  std::vector<DialogMessage> shown;
};

struct DialogPluginTest : ::testing::Test {
  DialogPluginTest() {
    // The plugin is a temporary. Its handlers keep working because each one holds its own copies
    // of the backend and scope pointers.
    DialogPlugin(dialogs, scope).register_commands(router);
    FsPlugin(scope, {"seating.db"}).register_commands(router);
    write_text(tmp / "花名册.xlsx", "roster");
  }
  IpcResponse read(const fs::path& path) {
    return router.handle(json_call("plugin:fs|read_file", {{"path", path.string()}}));
  }

  TempDir tmp;
  // The scope is rooted at tmp/data, so files written directly under tmp start outside it. That is
  // why the roster read is refused until the dialog picks it.
  std::shared_ptr<FsScope> scope = std::make_shared<FsScope>(tmp / "data");
  std::shared_ptr<FakeDialogs> dialogs = std::make_shared<FakeDialogs>();
  Router router{std::make_shared<GrantCheck>()};
};

TEST_F(DialogPluginTest, AChosenFileBecomesReadableAndACancelAnswersNull) {
  const fs::path roster = tmp / "花名册.xlsx";
  // Refused before any dialog has chosen the file.
  EXPECT_EQ(read(roster).status, 403);

  dialogs->answers.push_back(roster.string());
  const nlohmann::json options = {
      {"filters", {{{"name", "Excel"}, {"extensions", {"xlsx", "xls"}}}}},
      {"multiple", false},
  };
  const IpcResponse chosen = router.handle(json_call("plugin:dialog|open", {{"options", options}}));
  ASSERT_EQ(chosen.status, 200) << chosen.body;
  // The answer is the path as a JSON string.
  EXPECT_EQ(nlohmann::json::parse(chosen.body), roster.string());
  ASSERT_EQ(dialogs->asked.size(), 1u);
  EXPECT_FALSE(dialogs->asked[0].save);
  ASSERT_EQ(dialogs->asked[0].filters.size(), 1u);
  EXPECT_EQ(dialogs->asked[0].filters[0].name, "Excel");
  EXPECT_EQ(dialogs->asked[0].filters[0].extensions, (std::vector<std::string>{"xlsx", "xls"}));
  // The same read now succeeds, because the pick admitted the path.
  EXPECT_EQ(read(roster).body, "roster");

  // Cancelled: null, and the scope does not grow.
  const IpcResponse cancelled = router.handle(json_call("plugin:dialog|open", nlohmann::json::object()));
  ASSERT_EQ(cancelled.status, 200);
  // A cancel is the JSON text null, not an empty body.
  EXPECT_EQ(cancelled.body, "null");
  // A file that was never picked stays refused.
  EXPECT_EQ(read(tmp / "other.xlsx").status, 403);
}

TEST_F(DialogPluginTest, ASaveTargetBecomesWritable) {
  const fs::path target = tmp / "Sedorin备份.db";
  dialogs->answers.push_back(target.string());
  const nlohmann::json options = {{"defaultPath", "Sedorin备份.db"},
                                  {"filters", {{{"name", "SQLite 数据库"}, {"extensions", {"db"}}}}}};
  const IpcResponse chosen = router.handle(json_call("plugin:dialog|save", {{"options", options}}));
  ASSERT_EQ(chosen.status, 200) << chosen.body;
  // The save command sets save and passes defaultPath through unchanged.
  EXPECT_TRUE(dialogs->asked.at(0).save);
  EXPECT_EQ(dialogs->asked.at(0).default_path, "Sedorin备份.db");

  IpcRequest write;
  write.command = "plugin:fs|write_file";
  write.local_content = true;
  write.content_type = "application/octet-stream";
  write.headers["path"] = target.string();  // raw UTF-8 without escapes decodes to itself
  write.body = "backup";
  // The write succeeds only because the save dialog admitted the target.
  EXPECT_EQ(router.handle(write).status, 200);
  EXPECT_EQ(read_text(target), "backup");
}

TEST_F(DialogPluginTest, MalformedOptionsAreRefusedBeforeAnyDialogShows) {
  // Each entry breaks one shape rule: options not a record, filters not a list, a filter without
  // extensions, a non-string extension, a non-string title, and a non-boolean flag.
  const nlohmann::json bad[] = {
      {{"options", "xlsx"}},
      {{"options", {{"filters", "xlsx"}}}},
      {{"options", {{"filters", {{{"name", "Excel"}}}}}}},
      {{"options", {{"filters", {{{"name", "Excel"}, {"extensions", {1}}}}}}}},
      {{"options", {{"title", 3}}}},
      {{"options", {{"multiple", "yes"}}}},
  };
  for (const auto& args : bad) {
    EXPECT_EQ(router.handle(json_call("plugin:dialog|open", args)).status, 400) << args.dump();
  }
  // Well-formed but asking for several paths or a folder gives 501, not 400.
  EXPECT_EQ(router.handle(json_call("plugin:dialog|open", {{"options", {{"multiple", true}}}})).status, 501);
  EXPECT_EQ(router.handle(json_call("plugin:dialog|open", {{"options", {{"directory", true}}}})).status, 501);
  // No case reached the backend.
  EXPECT_TRUE(dialogs->asked.empty());
}

TEST(DialogMessage, PassesTheGrantsAndReachesTheBackendWhenItHasMessageBoxes) {
  TempDir tmp;
  auto scope = std::make_shared<FsScope>(tmp.path());
  Router router{std::make_shared<GrantCheck>()};
  auto boxes = std::make_shared<FakeMessageBoxes>();
  DialogPlugin(boxes, scope).register_commands(router);
  const IpcResponse shown = router.handle(
      json_call("plugin:dialog|message", {{"message", "已保存"}, {"title", "Sedorin"}, {"kind", "info"}}));
  ASSERT_EQ(shown.status, 200) << shown.body;
  ASSERT_EQ(boxes->shown.size(), 1u);
  EXPECT_EQ(boxes->shown[0].message, "已保存");
  // Without `message` the call is a bad request, even though the backend has message boxes.
  EXPECT_EQ(router.handle(json_call("plugin:dialog|message", {{"title", "no text"}})).status, 400);

  Router plain{std::make_shared<GrantCheck>()};
  DialogPlugin(std::make_shared<FakeDialogs>(), scope).register_commands(plain);
  // A backend that keeps the default show_message turns the call into 501.
  EXPECT_EQ(plain.handle(json_call("plugin:dialog|message", {{"message", "x"}})).status, 501);
}

}  // namespace
}  // namespace sedorin
