// Measures what the bridge adds to the page's most common read: the roster of a class (70 rows)
// through the router (JSON decode, call check, SQLite, JSON encode) against the same query stepped
// directly with sqlite3_step, in one run on one file. Prints both medians and their ratio.
//
//   build/bench_sql_router [samples]

#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/router.hpp"
#include "migrations/migrations.hpp"
#include "sql/sql_plugin.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using sedorin::IpcRequest;
using sedorin::IpcResponse;

// A lookup of the same shape as the real grant table: a hash set of allowed command keys.
class GrantSet : public sedorin::CallCheck {
 public:
  GrantSet()
      : allowed_{"plugin:sql|load",       "plugin:sql|execute",  "plugin:sql|select",
                 "plugin:sql|close",      "plugin:fs|read_file", "plugin:fs|write_file",
                 "plugin:dialog|open",    "plugin:dialog|save",  "plugin:opener|open_path",
                 "plugin:opener|open_url"} {}
  // A call passes only when it is local content from the window named "main" and its command is in
  // the set. Each lookup builds a std::string from the view, so every check pays that copy.
  bool allows(std::string_view window, std::string_view command, bool local) const override {
    return local && window == "main" && allowed_.count(std::string(command)) > 0;
  }

 private:
  std::unordered_set<std::string> allowed_;
};

// The roster query the class page runs, with the page's camelCase aliases.
constexpr const char* kQuery =
    "SELECT id, class_id AS classId, student_no AS studentNo, name, gender, height_cm AS heightCm, score, "
    "focus_front AS focusFront, note, created_at AS createdAt, updated_at AS updatedAt "
    "FROM students WHERE class_id = $1 ORDER BY student_no";

// Takes the samples by value, so sorting leaves the caller's vector alone. The vector must not be
// empty. With 3001 samples it returns index 1500, the exact middle; with an even count it returns
// the upper of the two middle values.
double median_us(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// Any status other than 200 counts as a failure, and the body is printed as the reason.
bool check(const IpcResponse& response, const char* what) {
  if (response.status == 200) return true;
  std::fprintf(stderr, "%s failed: %s\n", what, response.body.c_str());
  return false;
}

// The raw path: prepare, bind, step every row reading every column, finalise.
size_t raw_select(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, kQuery, -1, &stmt, nullptr);
  // Binds the same class id, 1, that fill_roster writes for every student.
  sqlite3_bind_double(stmt, 1, 1.0);
  size_t touched = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    const int columns = sqlite3_column_count(stmt);
    for (int c = 0; c < columns; ++c) {
      // Every value is folded into `touched` so that the reads feed the printed checksum. A text
      // value adds its byte length plus the low bit of the column name's first character. NULL and
      // blob values add one each.
      switch (sqlite3_column_type(stmt, c)) {
        case SQLITE_INTEGER:
          touched += static_cast<size_t>(sqlite3_column_int64(stmt, c) & 1);
          break;
        case SQLITE_FLOAT:
          touched += sqlite3_column_double(stmt, c) > 0 ? 1 : 0;
          break;
        case SQLITE_TEXT:
          touched +=
              static_cast<size_t>(sqlite3_column_bytes(stmt, c)) + (sqlite3_column_name(stmt, c)[0] & 1);
          break;
        default:
          ++touched;
      }
    }
  }
  // Because of this, each raw sample includes a full prepare and finalise, not only the stepping.
  sqlite3_finalize(stmt);
  return touched;
}

// Builds the call as the page sends it: the command key "plugin:sql|<name>", the arguments dumped
// to JSON text, and local_content set, which GrantSet requires.
IpcRequest sql_request(const char* command, const nlohmann::json& args) {
  IpcRequest request;
  request.command = std::string("plugin:sql|") + command;
  request.body = args.dump();
  request.content_type = "application/json";
  request.local_content = true;
  return request;
}

// Everything goes through the router's load and execute, and the first failure stops the fill. The
// class is inserted before the students that name it.
bool fill_roster(const sedorin::Router& router, const std::string& url) {
  if (!check(router.handle(sql_request("load", {{"db", url}})), "load")) return false;
  if (!check(router.handle(sql_request(
                 "execute", {{"db", url},
                             {"query", "INSERT INTO classes (name, row_count, col_count) VALUES ($1, 8, 9)"},
                             {"values", {"高一（3）班"}}})),
             "insert class")) {
    return false;
  }
  // $1 to $7 are bound in order from each values array. class_id is the literal 1 that both
  // selects filter on.
  const std::string insert =
      "INSERT INTO students (class_id, student_no, name, gender, height_cm, score, focus_front, note) "
      "VALUES (1, $1, $2, $3, $4, $5, $6, $7)";
  for (int i = 1; i <= 70; ++i) {
    char number[16];
    // %03d pads the number, so i = 7 gives "2024007", and the 70 numbers sort in order as text.
    std::snprintf(number, sizeof number, "2024%03d", i);
    nlohmann::json values = nlohmann::json::array();
    values.push_back(number);
    values.push_back("学生" + std::to_string(i) + "号");
    values.push_back(i % 2 ? "male" : "female");
    // Heights run from 150 to 179, and scores go from 61.5 (i = 1) up to 99.5 (i = 39). Every
    // seventh student sits at the front, and every fifth has a note, the rest NULL. The answer
    // thus mixes integers, floats, text and nulls.
    values.push_back(150 + i % 30);
    values.push_back(60 + i % 40 + 0.5);
    values.push_back(i % 7 == 0 ? 1 : 0);
    values.push_back(i % 5 == 0 ? nlohmann::json("需要照顾视力") : nlohmann::json(nullptr));
    if (!check(router.handle(sql_request("execute", {{"db", url}, {"query", insert}, {"values", values}})),
               "insert student")) {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // The count is floored at 11, and a non-numeric argument gives atoi's 0, so it also becomes 11.
  // With no argument the count is 3001.
  const int samples = argc > 1 ? std::max(11, std::atoi(argv[1])) : 3001;
  // mkdtemp overwrites the XXXXXX in place, which is why it is given pattern.data().
  std::string pattern = (std::filesystem::temp_directory_path() / "sedorin-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const std::filesystem::path dir = pattern;
  // Stays 1 unless every measurement completes.
  int status = 1;
  {
    // The plugin and router live only in this block, so they are destroyed before the folder is
    // removed below.
    const std::string url(sedorin::kSeatingDbUrl);
    sedorin::SqlPlugin plugin(sedorin::SqlPluginOptions{
        dir, {{url, sedorin::seating_migrations()}}, std::make_shared<sedorin::FsScope>(dir), nullptr});
    sedorin::Router router(std::make_shared<GrantSet>());
    plugin.register_commands(router);
    sqlite3* raw = nullptr;
    // The file is opened without SQLITE_OPEN_CREATE, so if the plugin has not made dir/seating.db
    // the open fails and nothing is measured.
    bool ready = fill_roster(router, url) && sqlite3_open_v2((dir / "seating.db").c_str(), &raw,
                                                             SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;

    // Sent as the page sends it: the JSON text is decoded inside each measured call.
    const IpcRequest select = sql_request("select", {{"db", url}, {"query", kQuery}, {"values", {1}}});
    if (ready) {
      // One untimed select checks the answer and reports its size before any timing starts.
      const IpcResponse first = router.handle(select);
      ready = check(first, "select");
      std::printf("answer: %zu bytes of JSON for 70 rows\n", first.body.size());
    }
    if (ready) {
      std::vector<double> router_us;
      std::vector<double> raw_us;
      size_t sink = 0;
      // Each round times the router call and then the raw call back to back, so slow drift affects
      // both series alike.
      for (int i = 0; i < samples + 200; ++i) {  // the first 200 rounds warm the caches up
        const Clock::time_point a = Clock::now();
        const IpcResponse response = router.handle(select);
        const Clock::time_point b = Clock::now();
        sink += raw_select(raw);
        const Clock::time_point c = Clock::now();
        // Adding the answer's size keeps the router result in use, next to the raw checksum.
        sink += response.body.size();
        if (i < 200) continue;
        router_us.push_back(std::chrono::duration<double, std::micro>(b - a).count());
        raw_us.push_back(std::chrono::duration<double, std::micro>(c - b).count());
      }
      const double router_median = median_us(router_us);
      const double raw_median = median_us(raw_us);
      std::printf("samples: %d each (checksum %zu)\n", samples, sink);
      std::printf("raw sqlite3_step:   median %8.2f us\n", raw_median);
      std::printf("router select:      median %8.2f us\n", router_median);
      // Above 1 means the router path is slower. For example, 40 us against 20 us prints 2.00x.
      std::printf("ratio router / raw: %.2fx (goal <= 2x)\n", router_median / raw_median);
      status = 0;
    }
    // On the early-failure path raw is still null, and sqlite3_close accepts null as a no-op.
    sqlite3_close(raw);
  }
  // Uses the error_code overload, so a failed removal neither throws nor changes the exit status.
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return status;
}
