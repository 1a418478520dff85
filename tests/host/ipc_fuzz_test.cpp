// The fuzz step driven by a seeded generator, so that every test run exercises it without libFuzzer.
// Inputs are built from fragments that reach the interesting corners (traversal, symlinks, escapes,
// NUL bytes, JSON and header shapes) and then mutated byte by byte.

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/ipc_fuzz.hpp"

namespace sedorin {
namespace {

const std::vector<std::string> kPathParts = {
    "@",
    "#",
    "/",
    "//",
    "..",
    ".",
    "seating.db",
    "jump",
    "evil.db",
    "alias.db",
    "secret.txt",
    "report.xlsx",
    "disguised.xlsx",
    "sub",
    "%2e%2e",
    "%2F",
    "%00",
    std::string(1, '\0'),
    " ",
    "座位表",
    ".XLSX",
    ".Db",
    "x",
};

std::string pick(std::mt19937& random, const std::vector<std::string>& parts, int max_count) {
  std::string out;
  const int count = std::uniform_int_distribution<int>(0, max_count)(random);
  for (int i = 0; i < count; ++i) out += parts[random() % parts.size()];
  return out;
}

// Lists nested `depth` deep, from just past the decoder's limit to far beyond what a recursive copy of
// the value survives.
std::string deep(std::mt19937& random) {
  const std::size_t depth = std::vector<std::size_t>{33, 1000, 100'000}[random() % 3];
  return std::string(depth, '[') + std::string(depth, ']');
}

// JSON text with a path where the commands look for one; sometimes broken on purpose.
std::string json_args(std::mt19937& random, const std::string& path) {
  const std::string key = random() % 5 ? (random() % 2 ? "path" : "url")
                                       : std::vector<std::string>{"with", "options", "p"}[random() % 3];
  std::string escaped;
  for (unsigned char c : path) {
    if (c == '"' || c == '\\') {
      escaped += '\\';
      escaped += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      escaped += buf;
    } else {
      escaped += static_cast<char>(c);
    }
  }
  const std::string options = std::vector<std::string>{"",
                                                       R"(,"options":{"baseDir":14})",
                                                       R"(,"options":{"baseDir":13})",
                                                       R"(,"options":null)",
                                                       R"(,"options":"x")",
                                                       R"(,"with":"sh")"}[random() % 6];
  std::string options_or_deep = random() % 24 ? options : ",\"options\":" + deep(random);
  // The shape of a statement, for the SQL commands; its values are sometimes nested deeply.
  const std::string statement = random() % 3
                                    ? ""
                                    : std::string(R"("db":"sqlite:)") + (random() % 2 ? "fuzz.db" : escaped) +
                                          R"(","query":"SELECT $1","values":[)" +
                                          (random() % 8 ? "\"" + escaped + "\"" : deep(random)) + "],";
  std::string text = "{" + statement + "\"" + key + "\":\"" + escaped + "\"" + options_or_deep + "}";
  if (random() % 8 == 0) text.resize(random() % (text.size() + 1));
  return text;
}

// Whole paths and addresses that some command admits, so that calls also get past the checks.
const std::vector<std::string> kKnownTargets = {
    "@/seating.db",         "seating.db",          "@//sub/../seating.db",
    "#/alias.db",           "#/report.xlsx",       "#/disguised.xlsx",
    "@/jump/../seating.db", "https://example.com", "mailto:teacher@example.com",
    "file:///etc/passwd",
};

std::string make_input(std::mt19937& random) {
  std::string selector(1, static_cast<char>(random() % 256));
  if (random() % 16 == 0) selector += pick(random, {"plugin:", "fs", "|", "read_file", "opener", ":"}, 4);
  std::string path =
      random() % 3 == 0 ? kKnownTargets[random() % kKnownTargets.size()] : pick(random, kPathParts, 8);
  if (random() % 4 == 0) path += pick(random, kPathParts, 2);
  // Mostly the content type the chosen command expects (selector % 12 picks it; 1 is write_file).
  const bool raw_body = static_cast<unsigned char>(selector[0]) % 12 == 1;
  const std::string type = random() % 4 ? (raw_body ? "application/octet-stream" : "application/json")
                                        : std::vector<std::string>{"", "text/plain"}[random() % 2];
  const std::string header_path = random() % 2 ? path : pick(random, kPathParts, 6);
  const std::string options =
      random() % 16 == 0 ? deep(random)
                         : std::vector<std::string>{
                               "",  R"({"baseDir":14})",  "undefined", "null",
                               "{", R"({"append":true})", "[]",        R"({"baseDir":1e99})"}[random() % 8];
  const std::string body = raw_body ? pick(random, kPathParts, 4) : json_args(random, path);
  const char separator = static_cast<char>(0xFF);
  std::string input =
      selector + separator + type + separator + header_path + separator + options + separator + body;
  // A few random byte changes reach what the fragments do not.
  const int flips = random() % 4 ? 0 : std::uniform_int_distribution<int>(1, 3)(random);
  for (int i = 0; i < flips && !input.empty(); ++i)
    input[random() % input.size()] = static_cast<char>(random() % 256);
  return input;
}

TEST(IpcFuzz, SeededInputsBreakNoRule) {
  for (unsigned seed : {1u, 2u, 3u}) {
    std::mt19937 random(seed);
    for (int i = 0; i < 4000; ++i) {
      const std::string input = make_input(random);
      fuzz_ipc_once(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
    }
  }
  const auto& statuses = fuzz_ipc_statuses();
  for (const auto& [status, count] : statuses) std::printf("status %d: %ld calls\n", status, count);
  // The generator must get past the checks now and then, or it would test only the refusals.
  EXPECT_GT(statuses.count(200) ? statuses.at(200) : 0, 25);
  EXPECT_GT(statuses.count(403) ? statuses.at(403) : 0, 50);
  EXPECT_GT(statuses.count(400) ? statuses.at(400) : 0, 50);
}

}  // namespace
}  // namespace sedorin
