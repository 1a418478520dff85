// Attempts made from outside against the program's plugin set, behind the real grants. Each row names
// the fault it once found; every attempt must now be refused with a clear message.

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/plugin_set_fixture.hpp"

namespace app_lib {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using HardeningTest = PluginSetTest;

bool mentions(const sedorin::IpcResponse& answer, std::string_view text) {
  return answer.body.find(text) != std::string::npos;
}

TEST_F(HardeningTest, DeepNestingIsRefusedByEveryCommandInsteadOfOverflowingTheStack) {
  ASSERT_EQ(call("plugin:sql|load", {{"db", "sqlite:seating.db"}}).status, 200);
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  struct Case {
    const char* command;
    std::string body;  // where the value used to be copied or written out recursively
  };
  const Case cases[] = {
      {"plugin:sql|select", R"({"db":"sqlite:seating.db","query":"SELECT $1","values":[)" + deep + "]}"},
      {"plugin:sql|execute", R"({"db":"sqlite:seating.db","query":"SELECT $1","values":[)" + deep + "]}"},
      {"plugin:sql|load", R"({"db":)" + deep + "}"},
      {"plugin:sql|close", R"({"db":)" + deep + "}"},
      {"plugin:fs|read_file", R"({"path":"seating.db","options":)" + deep + "}"},
      {"plugin:dialog|open", R"({"options":)" + deep + "}"},
      {"plugin:dialog|save", R"({"options":)" + deep + "}"},
      {"plugin:dialog|message", R"({"message":"x","title":)" + deep + "}"},
      {"plugin:opener|open_url", R"({"url":"https://example.com","with":)" + deep + "}"},
      {"plugin:opener|open_path", R"({"path":"/x.xlsx","with":)" + deep + "}"},
      {"plugin:opener|reveal_item_in_dir", R"({"path":)" + deep + "}"},
  };
  for (const auto& c : cases) {
    const sedorin::IpcResponse answer = send(c.command, c.body, "application/json");
    EXPECT_EQ(answer.status, 400) << c.command << ": " << answer.body;
    EXPECT_TRUE(mentions(answer, "nest deeper than 32 levels")) << c.command << ": " << answer.body;
  }
  const sedorin::IpcResponse written = write_file("seating.db", "x", R"({"baseDir":14,"mode":)" + deep + "}");
  EXPECT_EQ(written.status, 400) << written.body;
  EXPECT_TRUE(mentions(written, "nest deeper than 32 levels")) << written.body;
  EXPECT_EQ(dialog->asked.size(), 0u);
  EXPECT_TRUE(opener->opened.empty());
}

TEST_F(HardeningTest, OpenerAddressesWithHiddenPartsNeverReachTheSystem) {
  const char* const addresses[] = {
      "https://example.com/\nfile:///etc/passwd",        // a line break passed the pattern check
      "mailto:a@example.com?attach=/home/t/seating.db",  // some mail programs attach the file
      "mailto:a@example.com?subject=x&Attachment=/etc/passwd",
  };
  for (const char* url : addresses) {
    const sedorin::IpcResponse answer = call("plugin:opener|open_url", {{"url", url}});
    EXPECT_EQ(answer.status, 403) << url << ": " << answer.body;
    EXPECT_FALSE(answer.body.empty()) << url;
  }
  EXPECT_TRUE(opener->opened.empty());
}

// The backup and the restore check of the settings page reach exactly the files the dialogs granted.
TEST_F(HardeningTest, TheSqlPluginWritesOnlyWhereADialogGrantedInThisRun) {
  ASSERT_EQ(call("plugin:sql|load", {{"db", "sqlite:seating.db"}}).status, 200);
  const fs::path backup = root / "Sedorin备份.db";
  const fs::path other = root / "other.db";
  const auto vacuum_into = [&](const fs::path& target) {
    return call("plugin:sql|execute", {{"db", "sqlite:seating.db"},
                                       {"query", "VACUUM INTO '" + target.string() + "'"},
                                       {"values", json::array()}});
  };
  EXPECT_EQ(vacuum_into(backup).status, 403) << "no dialog has granted it yet";
  dialog->answers = {backup.string(), backup.string()};
  ASSERT_EQ(call("plugin:dialog|save", {{"options", {{"defaultPath", "Sedorin备份.db"}}}}).status, 200);
  const sedorin::IpcResponse copied = vacuum_into(backup);
  EXPECT_EQ(copied.status, 200) << copied.body;
  EXPECT_EQ(vacuum_into(other).status, 403);
  EXPECT_FALSE(fs::exists(other));

  // The restore check: the file chosen in the open dialog, read-only under a name of its own.
  ASSERT_EQ(call("plugin:dialog|open", {{"options", json::object()}}).status, 200);
  const std::string check = "sqlite:" + backup.string() + "?mode=ro";
  EXPECT_EQ(call("plugin:sql|load", {{"db", check}}).status, 200);
  const sedorin::IpcResponse classes = call(
      "plugin:sql|select",
      {{"db", check}, {"query", "SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'classes'"}});
  EXPECT_EQ(classes.body, R"([{"name":"classes"}])");
  EXPECT_EQ(call("plugin:sql|close", {{"db", check}}).status, 200);
  EXPECT_EQ(call("plugin:sql|load", {{"db", "sqlite:" + other.string() + "?mode=ro"}}).status, 403);
}

// Regression: write_file replaced seating.db under the connection holding it. The connection kept the
// unlinked file, so later inserts answered success and vanished from disk.
TEST_F(HardeningTest, ADatabaseHeldByAConnectionIsNotReplacedUnderIt) {
  const std::string db = "sqlite:seating.db";
  const auto execute = [&](const std::string& query) {
    return call("plugin:sql|execute", {{"db", db}, {"query", query}, {"values", json::array()}});
  };
  const auto class_names = [&] {
    return call("plugin:sql|select", {{"db", db}, {"query", "SELECT name FROM classes ORDER BY id"}}).body;
  };
  ASSERT_EQ(call("plugin:sql|load", {{"db", db}}).status, 200);
  ASSERT_EQ(execute("INSERT INTO classes (name, row_count, col_count) VALUES ('一班', 2, 2)").status, 200);
  const sedorin::IpcResponse copy =
      call("plugin:fs|read_file", {{"path", "seating.db"}, {"options", {{"baseDir", 14}}}});
  ASSERT_EQ(copy.status, 200);

  const sedorin::IpcResponse refused = write_file("seating.db", copy.body, R"({"baseDir":14})");
  EXPECT_EQ(refused.status, 403) << refused.body;
  EXPECT_TRUE(mentions(refused, "open as a database")) << refused.body;
  ASSERT_EQ(execute("INSERT INTO classes (name, row_count, col_count) VALUES ('二班', 2, 2)").status, 200);
  ASSERT_EQ(call("plugin:sql|close", json::object()).status, 200);
  ASSERT_EQ(call("plugin:sql|load", {{"db", db}}).status, 200);
  EXPECT_EQ(class_names(), R"([{"name":"一班"},{"name":"二班"}])") << "an insert was lost";

  // With every connection closed, as the restore does first, the file may be replaced.
  ASSERT_EQ(call("plugin:sql|close", json::object()).status, 200);
  const sedorin::IpcResponse replaced = write_file("seating.db", copy.body, R"({"baseDir":14})");
  EXPECT_EQ(replaced.status, 200) << replaced.body;

  // A read-only connection of the restore check holds its file as well, until it is closed by name.
  const fs::path chosen = root / "backup.db";
  dialog->answers = {chosen.string()};
  ASSERT_EQ(call("plugin:dialog|save", {{"options", json::object()}}).status, 200);
  ASSERT_EQ(write_file(chosen.string(), copy.body).status, 200);
  const std::string check = "sqlite:" + chosen.string() + "?mode=ro";
  ASSERT_EQ(call("plugin:sql|load", {{"db", check}}).status, 200);
  EXPECT_EQ(write_file(chosen.string(), "new bytes").status, 403);
  ASSERT_EQ(call("plugin:sql|close", {{"db", check}}).status, 200);
  EXPECT_EQ(write_file(chosen.string(), "new bytes").status, 200);
}

}  // namespace
}  // namespace app_lib
