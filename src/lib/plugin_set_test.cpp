#include "lib/plugin_set.hpp"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "acl/data_folder_lock.hpp"
#include "opener/link_click_script.hpp"
#include "shell/ipc_dispatch.hpp"
#include "support/file_modes.hpp"
#include "support/plugin_set_fixture.hpp"
#include "support/sql_host.hpp"

namespace app_lib {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using sedorin::testing_support::permissions_of;
using sedorin::testing_support::ScopedUmask;

TEST_F(PluginSetTest, RegistersDialogFsOpenerSqlInThatOrderAndCreatesNothingYet) {
  std::vector<std::string> names;
  for (const auto& plugin : builder.plugins()) names.push_back(plugin.name);
  EXPECT_EQ(names, (std::vector<std::string>{"dialog", "fs", "opener", "sql"}));
  EXPECT_EQ(builder.plugins()[2].page_scripts,
            std::vector<std::string>{std::string(sedorin::link_click_script())});
  EXPECT_TRUE(builder.plugins()[3].on_exit) << "the databases must be closed on exit";
  for (const char* command : {"plugin:dialog|open", "plugin:dialog|save", "plugin:dialog|message",
                              "plugin:fs|read_file", "plugin:fs|write_file", "plugin:opener|open_path",
                              "plugin:opener|open_url", "plugin:opener|reveal_item_in_dir", "plugin:sql|load",
                              "plugin:sql|execute", "plugin:sql|select", "plugin:sql|close"}) {
    EXPECT_TRUE(router.has(command)) << command;
  }
  EXPECT_FALSE(fs::exists(root / "data")) << "a start must not create the data folder";
}

// Regression: temporary files of interrupted writes stayed forever (up to 188 MiB in one run). A
// restore stopped part-way leaves its copy of the backup, what its check left beside it, or a write of
// that copy.
TEST_F(PluginSetTest, AStartRemovesTheTemporariesThatInterruptedWritesOfTheDatabaseLeft) {
  fs::create_directories(data_dir);
  const std::vector<std::string> stale = {".seating.db.sedorin-0123456789ab",
                                          ".seating.db.sedorin-fedcba987654",
                                          ".seating.db.restore",
                                          ".seating.db.restore-wal",
                                          ".seating.db.restore-shm",
                                          ".seating.db.restore-journal",
                                          "..seating.db.restore.sedorin-0123456789ab"};
  const std::vector<std::string> kept = {
      "seating.db",           ".seating.db.sedorin-0123456789AB", ".seating.db.sedorin-0123456789abc",
      ".seating.db.sedorin-", ".notes.xlsx.sedorin-0123456789ab", "seating.db.sedorin-0123456789ab",
      "seating.db.restore",   "seating.db.restore-journal",       std::string(sedorin::kDataFolderLockFile)};
  for (const auto& name : stale) std::ofstream(data_dir / name) << "half a write";
  for (const auto& name : kept) std::ofstream(data_dir / name) << "keep";

  sedorin::ShellBuilder next_start;
  register_plugins(next_start, {dialog, opener}, data_dir);
  for (const auto& name : stale) EXPECT_FALSE(fs::exists(data_dir / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(data_dir / name)) << name;
}

// The permissions of the temporary files a streamed write_file of `path` has made in `folder` before
// any byte of its body arrives, and those of the file it puts in place.
struct StreamModes {
  std::vector<std::string> temporaries;
  std::string written;
  bool operator==(const StreamModes&) const = default;
};

StreamModes stream_modes(sedorin::Router& router, const fs::path& folder, const std::string& path,
                         const std::string& options, const std::string& bytes) {
  sedorin::IpcRequest head;
  head.command = "plugin:fs|write_file";
  head.local_content = true;
  head.content_type = "application/octet-stream";
  head.headers = {{"path", path}, {"options", options}};
  auto opened = router.open_body(head);
  if (!std::holds_alternative<std::unique_ptr<sedorin::BodySink>>(opened)) return {};
  sedorin::BodySink& sink = *std::get<std::unique_ptr<sedorin::BodySink>>(opened);
  StreamModes modes;
  const std::string prefix = "." + fs::path(path).filename().string() + ".sedorin-";
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().rfind(prefix, 0) == 0)
      modes.temporaries.push_back(permissions_of(entry.path()));
  }
  if (!sink.write(bytes).ok() || !sink.finish().ok()) return modes;
  modes.written = permissions_of(folder / fs::path(path).filename());
  return modes;
}

void PrintTo(const StreamModes& modes, std::ostream* out) {
  *out << "temporaries {";
  for (const auto& mode : modes.temporaries) *out << ' ' << mode;
  *out << " }, written " << modes.written;
}

// Regression: a data folder and files that an earlier build made readable to every account stayed so.
// A start takes the group's and others' permissions off the folder and the program's files in it, never
// through a symlink at a file's name, and leaves alone what is not the program's.
TEST_F(PluginSetTest, AStartTakesOtherAccountsOffWhatAnEarlierBuildMade) {
  const fs::path elsewhere = root / "elsewhere.db";
  std::ofstream(elsewhere) << "not in the data folder";
  fs::permissions(elsewhere, fs::perms(0644));
  fs::create_directories(data_dir);
  fs::permissions(data_dir, fs::perms(0755));
  const struct {
    const char* name;
    unsigned mode;      // as an earlier build left it
    const char* after;  // what the next start leaves
  } files[] = {
      {"seating.db", 0644, "600"},   {"seating.db-wal", 0664, "600"}, {"seating.db-shm", 0644, "600"},
      {"sedorin.lock", 0604, "600"}, {"seating.db.bak", 0644, "644"},  // not a name of the program's
  };
  for (const auto& file : files) {
    std::ofstream(data_dir / file.name) << "earlier";
    fs::permissions(data_dir / file.name, fs::perms(file.mode));
  }
  fs::create_symlink(elsewhere, data_dir / "seating.db-journal");

  sedorin::ShellBuilder next_start;
  register_plugins(next_start, {dialog, opener}, data_dir);
  EXPECT_EQ(permissions_of(data_dir), "700");
  for (const auto& file : files) EXPECT_EQ(permissions_of(data_dir / file.name), file.after) << file.name;
  EXPECT_EQ(permissions_of(elsewhere), "644") << "the symlink at seating.db-journal was followed";
  // A file another account owns is not the program's, even at one of its names.
  if (::geteuid() == 0) {
    fs::permissions(data_dir / "seating.db", fs::perms(0644));
    ASSERT_EQ(::chown((data_dir / "seating.db").c_str(), 65534, 65534), 0);
    sedorin::ShellBuilder again;
    register_plugins(again, {dialog, opener}, data_dir);
    EXPECT_EQ(permissions_of(data_dir / "seating.db"), "644");
  }

  // A data folder behind a link of the teacher's own making is where they chose to keep it: the folder
  // keeps its permissions, while the program's files in it are its own.
  const fs::path disk = root / "disk" / "sedorin";
  fs::create_directories(disk);
  fs::permissions(disk, fs::perms(0755));
  std::ofstream(disk / "seating.db") << "earlier";
  fs::permissions(disk / "seating.db", fs::perms(0644));
  fs::remove_all(data_dir);
  fs::create_directory_symlink(disk, data_dir);
  sedorin::ShellBuilder linked_start;
  register_plugins(linked_start, {dialog, opener}, data_dir);
  EXPECT_EQ(permissions_of(disk), "755");
  EXPECT_EQ(permissions_of(disk / "seating.db"), "600");
}

// Regression: seating.db was made 0644, and so were the files written beside it, so any account of the
// computer could read the students' names and notes. However a file comes into the data folder, it is
// the account's alone: made by a load (with the log and index SQLite names after it), written as a
// restore's copy, streamed into a temporary file and put in place by a restore.
TEST_F(PluginSetTest, WhatThePageWritesInTheDataFolderIsTheAccountsAlone) {
  const ScopedUmask usual(022);
  const std::string db = "sqlite:seating.db";
  ASSERT_EQ(call("plugin:sql|load", {{"db", db}}).status, 200);
  ASSERT_EQ(call("plugin:sql|execute", {{"db", db},
                                        {"query",
                                         "INSERT INTO classes (name, row_count, col_count) VALUES "
                                         "('一班', 6, 8)"},
                                        {"values", json::array()}})
                .status,
            200);
  EXPECT_EQ(permissions_of(data_dir), "700");
  for (const char* name : {"seating.db", "seating.db-wal", "seating.db-shm"}) {
    EXPECT_EQ(permissions_of(data_dir / name), "600") << name;
  }
  const sedorin::IpcResponse backup =
      call("plugin:fs|read_file", {{"path", "seating.db"}, {"options", {{"baseDir", 14}}}});
  ASSERT_EQ(backup.status, 200) << backup.body;
  ASSERT_EQ(write_file(".seating.db.restore", backup.body, R"({"baseDir":14})").status, 200);
  EXPECT_EQ(permissions_of(data_dir / ".seating.db.restore"), "600");

  ASSERT_EQ(call("plugin:sql|close", {{"db", db}}).status, 200);
  EXPECT_EQ(stream_modes(router, data_dir, "seating.db", R"({"baseDir":14})", backup.body),
            (StreamModes{{"600"}, "600"}));

  // A workbook saved where the teacher chose is made as the account makes its files, and one that
  // the teacher keeps to themselves stays so, its temporary file included.
  const fs::path chosen = root / "table.xlsx";
  dialog->answers = {chosen.string()};
  ASSERT_EQ(call("plugin:dialog|save", {{"options", json::object()}}).status, 200);
  ASSERT_EQ(write_file(chosen.string(), "PK").status, 200);
  EXPECT_EQ(permissions_of(chosen), "644");
  fs::permissions(chosen, fs::perms(0600));
  EXPECT_EQ(stream_modes(router, root, chosen.string(), "{}", "PK"), (StreamModes{{"600"}, "600"}));
}

TEST_F(PluginSetTest, APathChosenInTheSaveDialogBecomesWritableAndNoOtherDoes) {
  const fs::path chosen = root / "座位表.xlsx";
  const fs::path other = root / "other.xlsx";
  dialog->answers = {chosen.string()};

  EXPECT_EQ(write_file(chosen.string(), "PK").status, 403) << "not chosen yet";
  const sedorin::IpcResponse answer = call(
      "plugin:dialog|save",
      {{"options",
        {{"defaultPath", "座位表.xlsx"}, {"filters", {{{"name", "Excel"}, {"extensions", {"xlsx"}}}}}}}});
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(json::parse(answer.body), chosen.string());
  ASSERT_EQ(dialog->asked.size(), 1u);
  EXPECT_TRUE(dialog->asked[0].save);
  EXPECT_EQ(dialog->asked[0].default_path, "座位表.xlsx");

  sedorin::IpcRequest request;
  request.command = "plugin:fs|write_file";
  request.body = "PK";
  request.content_type = "application/octet-stream";
  request.headers["path"] = "%2F" + (root.relative_path() / "%E5%BA%A7%E4%BD%8D%E8%A1%A8.xlsx").string();
  request.headers["options"] = "{}";
  request.local_content = true;
  EXPECT_EQ(router.handle(request).status, 200);
  std::ifstream in(chosen, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "PK");
  EXPECT_EQ(write_file(other.string(), "PK").status, 403);
  EXPECT_FALSE(fs::exists(other));

  // A cancelled dialog answers null and admits nothing.
  const sedorin::IpcResponse cancelled = call("plugin:dialog|open", {{"options", json::object()}});
  ASSERT_EQ(cancelled.status, 200);
  EXPECT_TRUE(json::parse(cancelled.body).is_null());
}

TEST_F(PluginSetTest, OpenerHandsOnlyScopedTargetsToTheSystem) {
  EXPECT_EQ(call("plugin:opener|open_url", {{"url", "https://example.com/"}}).status, 200);
  EXPECT_NE(call("plugin:opener|open_url", {{"url", "file:///etc/passwd"}}).status, 200);
  const fs::path workbook = root / "a.xlsx";
  const fs::path script = root / "a.sh";
  std::ofstream(workbook) << "x";
  std::ofstream(script) << "x";
  EXPECT_EQ(call("plugin:opener|open_path", {{"path", workbook.string()}}).status, 200);
  EXPECT_NE(call("plugin:opener|open_path", {{"path", script.string()}}).status, 200);
  EXPECT_EQ(opener->opened,
            (std::vector<std::string>{"url https://example.com/", "path " + workbook.string()}));
}

TEST_F(PluginSetTest, TheFirstLoadMigratesSeatingDbInTheDataFolder) {
  const sedorin::IpcResponse loaded = call("plugin:sql|load", {{"db", "sqlite:seating.db"}});
  ASSERT_EQ(loaded.status, 200) << loaded.body;
  EXPECT_TRUE(fs::exists(data_dir / "seating.db"));
  const sedorin::IpcResponse tables =
      call("plugin:sql|select", {{"db", "sqlite:seating.db"},
                                 {"query",
                                  "SELECT name FROM sqlite_master WHERE type = 'table' AND name IN "
                                  "('classes', 'students', 'exclusions', 'seating_rule_configs', "
                                  "'seating_records') ORDER BY name"},
                                 {"values", json::array()}});
  ASSERT_EQ(tables.status, 200) << tables.body;
  EXPECT_EQ(json::parse(tables.body).size(), 5u);
  // The database file itself is in the fs scope, for backup and restore.
  EXPECT_EQ(call("plugin:fs|read_file", {{"path", "seating.db"}, {"options", {{"baseDir", 14}}}}).status,
            200);
  EXPECT_EQ(call("plugin:fs|read_file", {{"path", "other.db"}, {"options", {{"baseDir", 14}}}}).status, 403);
}

// Regression: the window's worker pool started calls before they took their place in their
// database's queue, so two calls in flight could swap. Statements sent one after another without
// waiting for the answers, as they arrive on the main thread, must run in the order sent.
TEST_F(PluginSetTest, StatementsSentWithoutAwaitingRunInTheOrderSent) {
  const std::string db = "sqlite:order.db";
  ASSERT_EQ(call("plugin:sql|load", {{"db", db}}).status, 200);
  ASSERT_EQ(call("plugin:sql|execute", {{"db", db}, {"query", "CREATE TABLE sent (n INTEGER)"}}).status, 200);

  // In bursts, as a page sends them: the workers are idle when each burst arrives, and waking them
  // is when a later call could overtake an earlier one.
  constexpr int kBursts = 150;
  constexpr int kBurst = 8;
  constexpr int kCalls = kBursts * kBurst;
  std::mutex mutex;
  std::condition_variable answer_came;
  int answered = 0;
  int failed = 0;
  sedorin::WorkerPool workers(4);  // as many as the window uses
  for (int burst = 0; burst < kBursts; ++burst) {
    for (int i = burst * kBurst; i < (burst + 1) * kBurst; ++i) {
      sedorin::IpcRequest request;
      request.command = "plugin:sql|execute";
      request.content_type = "application/json";
      request.body = json{{"db", db}, {"query", "INSERT INTO sent (n) VALUES ($1)"}, {"values", {i}}}.dump();
      request.local_content = true;
      sedorin::dispatch_call(router, workers, std::move(request), [&](sedorin::IpcResponse response) {
        std::lock_guard lock(mutex);
        if (response.status != 200) ++failed;
        ++answered;
        answer_came.notify_one();
      });
    }
    std::unique_lock lock(mutex);
    const int expected = (burst + 1) * kBurst;
    ASSERT_TRUE(answer_came.wait_for(lock, std::chrono::minutes(1), [&] { return answered == expected; }));
  }
  EXPECT_EQ(failed, 0);
  const json rows = json::parse(
      call("plugin:sql|select", {{"db", db}, {"query", "SELECT n FROM sent ORDER BY rowid"}}).body);
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kCalls));
  int out_of_order = 0;
  for (int i = 0; i < kCalls; ++i) out_of_order += rows[static_cast<std::size_t>(i)]["n"] != i;
  EXPECT_EQ(out_of_order, 0) << "statements ran in another order than they were sent";
}

// Regression: closing the window waited for every database's queue, so a query that never ended (on a
// restored view that recurses for ever) kept the program running. The exit now stops it and closes the
// database with what was committed.
TEST_F(PluginSetTest, ClosingTheWindowStopsAQueryThatNeverEnds) {
  const std::string db = "sqlite:seating.db";
  const auto execute = [&](const std::string& query) {
    return call("plugin:sql|execute", {{"db", db}, {"query", query}, {"values", json::array()}}).status;
  };
  ASSERT_EQ(call("plugin:sql|load", {{"db", db}}).status, 200);
  ASSERT_EQ(execute("CREATE VIEW endless AS WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r) "
                    "SELECT x FROM r"),
            200);
  ASSERT_EQ(execute("INSERT INTO classes (name, row_count, col_count) VALUES ('一班', 6, 8)"), 200);

  sedorin::IpcRequest request;
  request.command = "plugin:sql|select";
  request.content_type = "application/json";
  request.body =
      json{{"db", db}, {"query", "SELECT count(*) AS n FROM endless"}, {"values", json::array()}}.dump();
  request.local_content = true;
  const sedorin::PendingCall query = router.arrive(std::move(request));
  std::future<sedorin::IpcResponse> answer = std::async(std::launch::async, [query] { return query.run(); });

  const sedorin::ShellPlugin& sql = builder.plugins().back();
  ASSERT_EQ(sql.name, "sql");
  const auto closing = std::chrono::steady_clock::now();
  std::future<void> exited = std::async(std::launch::async, sql.on_exit);
  // Only a guard against hanging: the exit's own bounds are far shorter.
  ASSERT_EQ(exited.wait_for(std::chrono::minutes(1)), std::future_status::ready)
      << "the exit waits for the query";
  const auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closing);
  std::printf("the exit took %lld ms with a query that never ends\n", static_cast<long long>(took.count()));
  ASSERT_EQ(answer.wait_for(std::chrono::minutes(1)), std::future_status::ready);
  EXPECT_EQ(answer.get().body, "interrupted");
  EXPECT_FALSE(std::filesystem::exists(data_dir / "seating.db-wal")) << "the database was not closed";
  EXPECT_EQ(sedorin::testing_support::RawDb(data_dir / "seating.db").dump("SELECT name FROM classes"),
            "一班|\n");
}

}  // namespace
}  // namespace app_lib
