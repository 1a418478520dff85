/*
 * Drives the fs plugin through a router the way the page calls it: read_file with a JSON body,
 * write_file with a raw body plus a percent-encoded `path` header and JSON `options` header. Each
 * test gets a temporary folder with a `data` subfolder, a scope built on that folder, and a plugin
 * that counts "seating.db" and ".seating.db.restore" as the program's databases. The tests check
 * that bytes round-trip, that refused calls leave files unchanged, how options and the size limit
 * are parsed, which write-ahead logs are removed, how streamed bodies behave, and that a racing
 * symlink swap never redirects a call.
 */
#include "fs/fs_plugin.hpp"

#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "acl/grant_check.hpp"
#include "support/ipc_calls.hpp"
#include "support/temp_dir.hpp"

namespace sedorin {
namespace {

namespace fs = std::filesystem;
using testing_support::encode_uri_component;
using testing_support::json_call;
using testing_support::read_text;
using testing_support::TempDir;
using testing_support::write_text;

struct FsPluginTest : ::testing::Test {
  // Members are built before this body runs, so the scope receives the data path before the folder
  // exists; it is created here, before any call is made.
  FsPluginTest() {
    fs::create_directories(data);
    // The handlers capture a copy of the plugin, which shares `scope` through its shared_ptr, so a
    // later `scope->allow` in a test reaches them.
    plugin.register_commands(router);
  }

  IpcResponse read(const nlohmann::json& args) {
    return router.handle(json_call("plugin:fs|read_file", args));
  }

  // A header passed as nullopt is left out, so tests can send a call with no `path` or no
  // `options`; the default content type is the only one write_file accepts.
  IpcResponse write(std::string bytes, std::optional<std::string> path_header,
                    std::optional<std::string> options_header = std::nullopt,
                    std::string content_type = "application/octet-stream") {
    IpcRequest r;
    r.command = "plugin:fs|write_file";
    // With this false, write_file is refused with 403, as the streamed-body test shows.
    r.local_content = true;
    r.content_type = std::move(content_type);
    r.body = std::move(bytes);
    if (path_header) r.headers["path"] = *path_header;
    if (options_header) r.headers["options"] = *options_header;
    return router.handle(r);
  }

  TempDir tmp;
  // Members initialize in declaration order: `tmp` before `data`, which uses it, and `data` before
  // `scope`; `scope` and `router` come before `plugin`, which is given the scope.
  fs::path data = tmp / "data";
  std::shared_ptr<FsScope> scope = std::make_shared<FsScope>(data);
  Router router{std::make_shared<GrantCheck>()};
  // The third argument is left at its default, a fresh OpenDatabases that records no connection,
  // so no write here is refused as held open.
  FsPlugin plugin{scope, {"seating.db", ".seating.db.restore"}};
};

TEST_F(FsPluginTest, SeatingDbInTheDataFolderRoundTripsEveryByte) {
  std::string bytes;
  // All 256 byte values, including NUL and bytes that are not UTF-8, so any text conversion on
  // either path would change the result.
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  const std::string app_data = R"({"baseDir":14})";

  ASSERT_EQ(write(bytes, "seating.db", app_data).status, 200);
  EXPECT_EQ(read_text(data / "seating.db"), bytes);

  const IpcResponse answer = read({{"path", "seating.db"}, {"options", {{"baseDir", 14}}}});
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(answer.content_type, "application/octet-stream");
  EXPECT_EQ(answer.body, bytes);

  // The same calls on another file of the data folder are refused and write nothing.
  EXPECT_EQ(write("x", "other.db", app_data).status, 403);
  EXPECT_EQ(read({{"path", "other.db"}, {"options", {{"baseDir", 14}}}}).status, 403);
  EXPECT_FALSE(fs::exists(data / "other.db"));
}

TEST_F(FsPluginTest, AChosenPathWithBlanksAndChineseRoundTripsThroughTheHeaderEncoding) {
  fs::create_directories(tmp / "导出 文件");
  const fs::path chosen = tmp / "导出 文件" / "座位表 (一班) 100%.xlsx";
  // The '%' in "100%.xlsx" must arrive as "%25"; unescaped, "%.x" would be decoded as a broken
  // escape and answered with 400.
  const std::string header = encode_uri_component(chosen.string());
  ASSERT_EQ(header.find(' '), std::string::npos);

  // The chosen folder is outside the data folder, so the scope refuses it until the dialog step
  // below allows it.
  EXPECT_EQ(write("before the dialog", header).status, 403);
  EXPECT_FALSE(fs::exists(chosen));

  ASSERT_TRUE(scope->allow(chosen));  // what the save dialog does
  const IpcResponse written = write("PK workbook", header);
  ASSERT_EQ(written.status, 200) << written.body;
  EXPECT_EQ(read_text(chosen), "PK workbook");
  EXPECT_EQ(read({{"path", chosen.string()}}).body, "PK workbook");
}

TEST_F(FsPluginTest, AbsentOptionsCreateAndReplace) {
  scope->allow(tmp / "out.xlsx");
  const std::string path = encode_uri_component((tmp / "out.xlsx").string());
  int round = 0;
  // An absent header, "", "undefined" and "null" all become an empty options object in
  // write_options; "{}" parses to one. Each round writes different content, so every replacement
  // is visible.
  for (std::optional<std::string> options :
       {std::optional<std::string>{}, std::optional<std::string>{""}, std::optional<std::string>{"undefined"},
        std::optional<std::string>{"null"}, std::optional<std::string>{"{}"}}) {
    const std::string content = "round " + std::to_string(++round);
    const IpcResponse answer = write(content, path, options);
    ASSERT_EQ(answer.status, 200) << (options ? *options : "(no header)") << ": " << answer.body;
    EXPECT_EQ(read_text(tmp / "out.xlsx"), content);
  }
}

TEST_F(FsPluginTest, BadCallsAnswerAClearErrorAndChangeNothing) {
  write_text(data / "seating.db", "original");
  const std::string db = "seating.db";
  const std::string app_data = R"({"baseDir":14})";
  struct WriteCase {
    const char* what;
    std::optional<std::string> path;
    std::optional<std::string> options;
    std::string content_type;
    int status;
  };
  // The expected statuses are 400 for a malformed call, 403 where the scope refuses the decoded
  // path (a NUL in it included), and 501 for the write modes write_options rejects as unsupported.
  const WriteCase writes[] = {
      {"no path header", std::nullopt, app_data, "application/octet-stream", 400},
      {"broken escape", "seating%2", app_data, "application/octet-stream", 400},
      {"non-hex escape", "seating%zzdb", app_data, "application/octet-stream", 400},
      {"encoded NUL", "seating.db%00.txt", app_data, "application/octet-stream", 403},
      {"encoded traversal", "..%2Fdata%2Fseating.db", R"({"baseDir":13})", "application/octet-stream", 400},
      {"malformed options", db, "{baseDir:14", "application/octet-stream", 400},
      {"options not a record", db, "[14]", "application/octet-stream", 400},
      {"base folder as text", db, R"({"baseDir":"14"})", "application/octet-stream", 400},
      {"unknown base folder", db, R"({"baseDir":3})", "application/octet-stream", 400},
      {"append", db, R"({"baseDir":14,"append":true})", "application/octet-stream", 501},
      {"createNew", db, R"({"baseDir":14,"createNew":true})", "application/octet-stream", 501},
      {"JSON body", db, app_data, "application/json", 400},
      {"relative without base", db, std::nullopt, "application/octet-stream", 400},
  };
  for (const auto& c : writes) {
    // Every call tries to write "overwritten"; the check after both loops requires seating.db to
    // still hold "original".
    const IpcResponse answer = write("overwritten", c.path, c.options, c.content_type);
    EXPECT_EQ(answer.status, c.status) << c.what << ": " << answer.body;
    // A refusal must carry a message, not just a status.
    EXPECT_FALSE(answer.body.empty()) << c.what;
  }

  struct ReadCase {
    const char* what;
    std::string body;
    int status;
  };
  const ReadCase reads[] = {
      {"malformed JSON", R"({"path":)", 400},
      {"no path", R"({"options":{"baseDir":14}})", 400},
      {"path as number", R"({"path":7})", 400},
      {"options as text", R"({"path":"seating.db","options":"AppData"})", 400},
      {"missing file", R"({"path":"seating.db-wal","options":{"baseDir":14}})", 403},
      {"a folder", R"({"path":"..","options":{"baseDir":14}})", 403},
  };
  for (const auto& c : reads) {
    // Built by hand so that raw, malformed JSON text can be sent as the body.
    IpcRequest r;
    r.command = "plugin:fs|read_file";
    r.local_content = true;
    r.content_type = "application/json";
    r.body = c.body;
    const IpcResponse answer = router.handle(r);
    EXPECT_EQ(answer.status, c.status) << c.what << ": " << answer.body;
  }

  EXPECT_EQ(read_text(data / "seating.db"), "original");
  // No temporary file was left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(data), fs::directory_iterator()), 1);
}

TEST_F(FsPluginTest, ReadFileRefusesAFileOverItsMaxBytes) {
  const fs::path chosen = tmp / "roster.xlsx";
  write_text(chosen, "PK workbook");
  ASSERT_TRUE(scope->allow(chosen));
  // "PK workbook" is 11 bytes long, so a limit equal to the size is accepted and a limit of 10 is
  // refused.
  EXPECT_EQ(read({{"path", chosen.string()}, {"options", {{"maxBytes", 11}}}}).body, "PK workbook");
  const IpcResponse refused = read({{"path", chosen.string()}, {"options", {{"maxBytes", 10}}}});
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body.rfind("File too large: ", 0), 0u) << refused.body;
  // -1, 1.5 and "10" each fail max_bytes: a negative integer, a number that is not whole, and a
  // string.
  for (const nlohmann::json& bad : {nlohmann::json(-1), nlohmann::json(1.5), nlohmann::json("10")}) {
    EXPECT_EQ(read({{"path", chosen.string()}, {"options", {{"maxBytes", bad}}}}).status, 400) << bad;
  }
}

TEST_F(FsPluginTest, MissingFilesInTheScopeAreNotFound) {
  scope->allow(tmp / "gone.xlsx");
  // An allowed path with no file behind it answers 404, whereas "seating.db-wal" in the data
  // folder, which the scope does not admit, answered 403.
  const IpcResponse answer = read({{"path", (tmp / "gone.xlsx").string()}});
  EXPECT_EQ(answer.status, 404) << answer.body;
}

TEST_F(FsPluginTest, ReplacingSeatingDbDropsItsOldWriteAheadLogAndOnlyThat) {
  // The length is passed so that the header's trailing NUL is kept; the const char* constructor
  // would stop at it.
  const std::string database = std::string("SQLite format 3\0", 16) + "pages";
  // The restore's copy too: its check must read only the bytes just written.
  for (const std::string name : {"seating.db", ".seating.db.restore"}) {
    write_text(data / name, "old");
    write_text(data / (name + "-wal"), "stale frames");
    write_text(data / (name + "-shm"), "stale index");
    // As one of the program's databases in the data folder, the file's "-wal" and "-shm" are
    // unlinked once the new content is in place.
    ASSERT_EQ(write(database, name, R"({"baseDir":14})").status, 200);
    EXPECT_EQ(read_text(data / name), database);
    EXPECT_FALSE(fs::exists(data / (name + "-wal"))) << name;
    EXPECT_FALSE(fs::exists(data / (name + "-shm"))) << name;
  }

  // Regression: the log and index beside any target holding an SQLite database were removed, also
  // beside a backup chosen next to another program's live database, which lost committed data.
  fs::create_directories(tmp / "other");
  // A file named seating.db in another folder does not count as the program's database:
  // in_data_folder compares the folder's device and inode, not the name.
  for (const fs::path& target :
       {tmp / "other" / "app.db", tmp / "other" / "seating.db", tmp / "notes.xlsx"}) {
    write_text(target.string() + "-wal", "live frames");
    write_text(target.string() + "-shm", "live index");
    scope->allow(target);
    ASSERT_EQ(write(database, encode_uri_component(target.string())).status, 200) << target;
    EXPECT_EQ(read_text(target.string() + "-wal"), "live frames") << target;
    EXPECT_EQ(read_text(target.string() + "-shm"), "live index") << target;
  }
}

// A file's content arrives in parts while the transport reads it; the file is replaced only once it is
// whole, and a body cut off part-way leaves the old file and no temporary one.
TEST_F(FsPluginTest, AStreamedBodyReplacesTheFileOnlyOnceWhole) {
  write_text(data / "seating.db", "old");
  IpcRequest head;
  head.command = "plugin:fs|write_file";
  head.local_content = true;
  head.content_type = "application/octet-stream";
  head.headers = {{"path", "seating.db"}, {"options", R"({"baseDir":14})"}};
  // While a write is under way, the data folder holds seating.db plus the temporary file beside
  // it, so the count is 2.
  const auto entries = [&] { return std::distance(fs::directory_iterator(data), fs::directory_iterator()); };
  ASSERT_TRUE(router.streams_body(head.command));
  {
    // open_body answers either a sink for the body or an error response, which holds the status.
    auto opened = router.open_body(head);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<BodySink>>(opened));
    BodySink& sink = *std::get<std::unique_ptr<BodySink>>(opened);
    ASSERT_TRUE(sink.write("new ").ok());
    ASSERT_TRUE(sink.write("content").ok());
    EXPECT_EQ(read_text(data / "seating.db"), "old");
    EXPECT_EQ(entries(), 2);
  }
  EXPECT_EQ(read_text(data / "seating.db"), "old");
  EXPECT_EQ(entries(), 1);

  auto opened = router.open_body(head);
  BodySink& sink = *std::get<std::unique_ptr<BodySink>>(opened);
  ASSERT_TRUE(sink.write("new ").ok());
  ASSERT_TRUE(sink.write("content").ok());
  // finish() flushes, checks again that no connection holds the file, and only then puts the new
  // content in place.
  EXPECT_EQ(sink.finish().value().status, 200);
  EXPECT_EQ(read_text(data / "seating.db"), "new content");
  EXPECT_EQ(entries(), 1);

  // Refused by its headers, before any byte of its body: nothing is created.
  head.headers["path"] = "elsewhere.db";
  EXPECT_EQ(std::get<IpcResponse>(router.open_body(head)).status, 403);
  // The path is valid again, so this 403 comes from local_content alone.
  head.local_content = false;
  head.headers["path"] = "seating.db";
  EXPECT_EQ(std::get<IpcResponse>(router.open_body(head)).status, 403);
  EXPECT_EQ(entries(), 1);
}

// Regression: the scope resolved the path, then the file was opened, created beside and renamed by path
// again, so a folder swapped for a symlink in between sent reads, writes and temporary files to the
// folder the symlink leads to. Another thread keeps swapping the chosen folder while calls run.
TEST_F(FsPluginTest, AFolderSwappedForASymlinkNeverRedirectsReadsOrWrites) {
  const fs::path chosen = tmp / "chosen";
  const fs::path race = chosen / "race";
  const fs::path outside = tmp / "outside";
  fs::create_directories(race);
  fs::create_directories(outside);
  write_text(race / "t.xlsx", "inside");
  write_text(outside / "t.xlsx", "outside");
  ASSERT_TRUE(scope->allow(race / "t.xlsx"));

  std::atomic<bool> stop = false;
  // Each pass moves the real folder away, puts a link to `outside` under its name, removes the
  // link and moves the folder back, so `race` is by turns the folder, a link and absent.
  std::thread swapper([&] {
    std::error_code ec;
    while (!stop) {
      fs::rename(race, chosen / "race.real", ec);
      fs::create_directory_symlink(outside, race, ec);
      fs::remove(race, ec);
      fs::rename(chosen / "race.real", race, ec);
    }
  });
  const std::string target = (race / "t.xlsx").string();
  int written = 0;
  int read_back = 0;
  // Calls made while `race` is absent or a link may be refused; only successful calls are counted
  // and checked.
  for (int i = 0; i < 6000; ++i) {
    if (write("inside " + std::to_string(i), encode_uri_component(target)).status == 200) ++written;
    const IpcResponse answer = read({{"path", target}});
    if (answer.status == 200) {
      ++read_back;
      // A read that followed the link would answer "outside".
      EXPECT_EQ(answer.body.rfind("inside", 0), 0u) << "read the outside file: " << answer.body;
    }
  }
  stop = true;
  swapper.join();

  EXPECT_EQ(read_text(outside / "t.xlsx"), "outside");
  // Only the original file may remain in `outside`: no write and no temporary file landed there.
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1)
      << "files were left in the outside folder";
  // The calls that were not refused reached the chosen file.
  EXPECT_GT(written, 0);
  EXPECT_GT(read_back, 0);
}

}  // namespace
}  // namespace sedorin
