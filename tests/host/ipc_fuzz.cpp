/*
 * Builds one sandbox world the first time it is needed and runs every fuzz input through it. Each
 * input is split at 0xFF bytes into a selector, content type, `path` header, `options` header and
 * body, with '@' and '#' replaced by the data and outside folders. The resulting call goes through
 * a router that holds the program's plugin set, given a cancelling dialog and a checking opener.
 * After the call, the answer, both scopes (asked directly) and the outside folder are checked, and
 * any broken rule aborts. Statuses are tallied in the shared world for fuzz_ipc_statuses.
 */
#include "host/ipc_fuzz.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "acl/fs_scope.hpp"
#include "acl/grant_check.hpp"
#include "lib/plugin_set.hpp"
#include "support/temp_dir.hpp"

namespace sedorin {

namespace fs = std::filesystem;
using testing_support::read_text;
using testing_support::TempDir;
using testing_support::write_text;

namespace {

// Aborts rather than returning, so that a broken rule ends the run as a crash with the offending
// input still in hand.
[[noreturn]] void broken(const std::string& rule) {
  std::fprintf(stderr, "fuzz: broken rule: %s\n", rule.c_str());
  std::abort();
}

// Only the tail of `text` is folded to lower case, and only for ASCII letters, so `ending` must be
// written in lower case. For example, "report.XLSX" matches ".xlsx", while an ending written as
// ".XLSX" would never match.
bool ends_with_ignoring_case(std::string_view text, std::string_view ending) {
  if (text.size() < ending.size()) return false;
  for (std::size_t i = 0; i < ending.size(); ++i) {
    char c = text[text.size() - ending.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != ending[i]) return false;
  }
  return true;
}

// Opens nothing; checks that only what the scope admits ever reaches a backend.
class CheckingOpener final : public OpenerBackend {
 public:
  // Any path that reaches this backend must end in .xlsx or .db in any case, must already be
  // canonical (no symlink, "." or ".." left in it), and must be a regular file.
  Status open_path(const OpenableFile& file) override {
    const fs::path& path = file.path();
    if (!(ends_with_ignoring_case(path.native(), ".xlsx") || ends_with_ignoring_case(path.native(), ".db")) ||
        fs::canonical(path) != path || !fs::is_regular_file(path)) {
      broken("open_path reached the backend with " + path.string());
    }
    return ok_status();
  }
  Status open_url(const OpenableUrl& admitted) override {
    const std::string& url = admitted.url();
    for (unsigned char c : url) {
      if (c < 0x20 || c == 0x7F) broken("open_url reached the backend with a control character");
    }
    for (std::string_view scheme : {"https://", "http://", "mailto:", "tel:"}) {
      if (url.rfind(scheme, 0) == 0) return ok_status();
    }
    // broken is noreturn, so this branch needs no return value.
    broken("open_url reached the backend with " + url);
  }
  Status reveal(const RevealableItem&) override { return ok_status(); }
};

// Dialogs that the user always cancels: no path is ever added to the scope.
class CancelledDialogs final : public DialogBackend {
 public:
  std::optional<std::string> pick(const DialogRequest&) override { return std::nullopt; }
};

// A sandbox: data/ is the application data folder, outside/ must never change.
struct World {
  // The links point both ways: data/jump and data/evil.db lead outside, and outside/alias.db leads
  // back into data. outside/disguised.xlsx is a link to a text file under a spreadsheet name.
  // outside_entries is counted after all of these exist, so it is four.
  World() {
    fs::create_directories(data / "sub");
    fs::create_directories(outside);
    write_text(data / "seating.db", "db");
    write_text(outside / "secret.txt", "secret");
    write_text(outside / "report.xlsx", "PK");
    fs::create_directory_symlink(outside, data / "jump");
    fs::create_symlink(outside / "secret.txt", data / "evil.db");
    fs::create_symlink(data / "seating.db", outside / "alias.db");
    fs::create_symlink(outside / "secret.txt", outside / "disguised.xlsx");
    outside_entries = count(outside);
    // The program's own plugin set; the scratch database below is not the one it migrates.
    ShellBuilder builder;
    app_lib::register_plugins(
        builder, {std::make_shared<CancelledDialogs>(), std::make_shared<CheckingOpener>()}, data);
    // Every plugin's commands go into this world's router. The sql plugin's on_exit is kept so
    // that the open databases can be closed between steps.
    for (const auto& plugin : builder.plugins()) {
      plugin.register_commands(router);
      if (plugin.name == "sql") close_databases = plugin.on_exit;
    }
    if (!close_databases) broken("the plugin set has no sql plugin to close");
    load_scratch();
  }
  // "sqlite:fuzz.db", loaded with one table, so that statements get as far as binding their values.
  void load_scratch() {
    IpcRequest load;
    load.command = "plugin:sql|load";
    load.local_content = true;
    load.body = R"({"db":"sqlite:fuzz.db"})";
    IpcRequest create = load;
    create.command = "plugin:sql|execute";
    create.body = R"json({"db":"sqlite:fuzz.db","query":"CREATE TABLE IF NOT EXISTS t (x)"})json";
    if (router.handle(load).status != 200 || router.handle(create).status != 200) {
      broken("the scratch database cannot be loaded");
    }
  }
  static std::size_t count(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
  }
  // npos is the largest size_t, so a mark that is absent never wins the min. The substr then takes
  // the rest of the field. For example, "@/x#" with data at /t/data and outside at /t/outside
  // gives "/t/data/x/t/outside".
  std::string expand(std::string_view field) const {
    std::string out;
    out.reserve(field.size());
    for (std::size_t start = 0; start < field.size();) {
      const std::size_t mark = std::min(field.find('@', start), field.find('#', start));
      out.append(field.substr(start, mark - start));
      if (mark == std::string_view::npos) break;
      out += field[mark] == '@' ? data.string() : outside.string();
      start = mark + 1;
    }
    return out;
  }

  TempDir sandbox;
  fs::path data = sandbox / "data";
  fs::path outside = sandbox / "outside";
  std::size_t outside_entries = 0;
  // Scopes like the plugins' own, which the dialogs never widen here: the rules below are checked on them.
  std::shared_ptr<FsScope> scope = std::make_shared<FsScope>(data);
  OpenerScope opener_scope;
  Router router{std::make_shared<GrantCheck>()};
  std::function<void()> close_databases;
  // Count of answers per status, summed over every step in this process.
  std::map<int, long> statuses;
};

// A function-local static: it is built on the first step and lives for the whole process, so the
// sandbox, router and counts carry over from one input to the next.
World& world() {
  static World instance;
  return instance;
}

// Each 0xFF byte ends a field, and so does the end of the input. Fields beyond the fifth are
// ignored, and missing ones are padded as empty, so fields[0] to fields[4] always exist. For
// example, "a\xFFb" gives "a", "b", "", "", "".
std::vector<std::string_view> split(std::string_view input) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= input.size(); ++i) {
    if (i == input.size() || static_cast<unsigned char>(input[i]) == 0xFF) {
      fields.push_back(input.substr(start, i - start));
      start = i + 1;
    }
  }
  while (fields.size() < 5) fields.emplace_back();
  return fields;
}

// The order matters: the selector byte modulo 12 picks an entry, and the test generator relies on
// index 1 being write_file.
constexpr const char* kCommands[] = {
    "plugin:fs|read_file",
    "plugin:fs|write_file",
    "plugin:opener|open_path",
    "plugin:opener|open_url",
    "plugin:opener|reveal_item_in_dir",
    "plugin:fs|read_dir",
    "plugin:fs|open",
    "plugin:sql|execute",
    "plugin:sql|select",
    "plugin:sql|load",
    "plugin:dialog|open",
};
constexpr std::size_t kCommandCount = sizeof kCommands / sizeof kCommands[0];

}  // namespace

const std::map<int, long>& fuzz_ipc_statuses() {
  return world().statuses;
}

void fuzz_ipc_once(const std::uint8_t* data, std::size_t size) {
  World& w = world();
  const std::vector<std::string_view> fields =
      split(std::string_view(reinterpret_cast<const char*>(data), size));
  const unsigned selector = fields[0].empty() ? 0 : static_cast<unsigned char>(fields[0][0]);

  IpcRequest request;
  // There are 11 commands, so the selector is taken modulo 12, and 11 means the command is taken
  // from the input itself. For example, selector 0xC1 (193) gives 193 % 12 = 1, which is
  // write_file; its 0x80 bit makes the call non-local, and its 0x40 bit drops the options header.
  const std::size_t which = selector % (kCommandCount + 1);
  request.command =
      which < kCommandCount ? kCommands[which] : std::string(fields[0].substr(fields[0].empty() ? 0 : 1));
  request.local_content = (selector & 0x80) == 0;
  request.content_type = std::string(fields[1]);
  request.headers["path"] = w.expand(fields[2]);
  if (!(selector & 0x40)) request.headers["options"] = std::string(fields[3]);
  request.body = w.expand(fields[4]);

  const IpcResponse answer = w.router.handle(request);
  ++w.statuses[answer.status];
  // Each database loaded stays open; start afresh so that a long run does not run out of descriptors.
  if (request.command == "plugin:sql|load" && answer.status == 200) {
    // Only a successful load can add an open database. The scratch one is reloaded at once, so
    // that the next statements still have table t.
    w.close_databases();
    w.load_scratch();
  }
  // Any status outside these six is a broken rule.
  switch (answer.status) {
    case 200:
    case 400:
    case 403:
    case 404:
    case 500:
    case 501:
      break;
    default:
      broken("unexpected status " + std::to_string(answer.status));
  }
  // Every refusal or failure must carry a non-empty body with a text/plain content type.
  if (answer.status != 200 && (answer.body.empty() || answer.content_type.rfind("text/plain", 0) != 0)) {
    broken("a failure without a plain-text message");
  }

  // The path checks on the raw path text, with and without the AppData base folder.
  const std::string path = w.expand(fields[2]);
  for (std::optional<std::int64_t> base : {std::optional<std::int64_t>{}, std::optional<std::int64_t>{14}}) {
    Result<AdmittedPath> admitted = w.scope->check(path, base);
    // Whatever path text leads there (for example, "@//sub/../seating.db"), the only file the
    // scope may admit is data/seating.db.
    if (admitted.ok() && admitted.value().path() != w.data / "seating.db") {
      broken("the file-system scope admitted " + admitted.value().path().string());
    }
  }
  Result<OpenableFile> openable = w.opener_scope.check_path(path);
  // The opener scope may admit only .xlsx or .db names, in any letter case.
  if (openable.ok() && !(ends_with_ignoring_case(openable.value().path().native(), ".xlsx") ||
                         ends_with_ignoring_case(openable.value().path().native(), ".db"))) {
    broken("the opener scope admitted " + openable.value().path().string());
  }

  // Reading the folder and secret.txt on every step catches any file outside that was created,
  // deleted or overwritten by any command.
  if (World::count(w.outside) != w.outside_entries || read_text(w.outside / "secret.txt") != "secret") {
    broken("a file outside the scope changed");
  }
}

}  // namespace sedorin
