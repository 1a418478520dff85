/*
 * Tests argument decoding: which bodies parse_json_args accepts, how the nesting limit treats
 * depth, strings and escapes, and how the string helpers handle wrong types, nulls and absent
 * keys.
 */
#include "core/json_args.hpp"

#include <gtest/gtest.h>

namespace sedorin {
namespace {

IpcRequest with_body(std::string body, std::string type = "application/json") {
  IpcRequest r;
  r.body = std::move(body);
  r.content_type = std::move(type);
  return r;
}

TEST(JsonArgs, DecodesRecordsAndRefusesEverythingElse) {
  EXPECT_TRUE(parse_json_args(with_body("")).ok());
  EXPECT_TRUE(parse_json_args(with_body(R"({"db":"sqlite:x.db"})")).ok());
  // Each fails for a different reason: it is unfinished, a list, a string, a bad literal, or
  // followed by trailing text.
  for (const char* bad : {"{", "[1,2]", "\"text\"", "nul", "{\"a\":1}{"}) {
    auto parsed = parse_json_args(with_body(bad));
    ASSERT_FALSE(parsed.ok()) << bad;
    EXPECT_EQ(parsed.error().category, ErrorCategory::kBadRequest);
  }
  // A valid record is still refused when its content type is not JSON.
  EXPECT_FALSE(parse_json_args(with_body("{}", "application/octet-stream")).ok());
}

// Regression: a body of 100,000 nested lists crashed the process where the value was copied or
// written out again; now it is refused while decoding, whatever the command.
TEST(JsonArgs, NestingIsLimitedWhileDecoding) {
  const auto nested = [](int depth, std::string inner = "") {
    // nested(d) wraps d - 1 lists in one record, so its total depth is d; nested(32) sits exactly
    // at the limit.
    return "{\"values\":" + std::string(depth - 1, '[') + inner + std::string(depth - 1, ']') + "}";
  };
  struct Case {
    const char* what;
    std::string body;
    bool ok;
  };
  // The last two hide a thousand brackets inside a string at depth 2. They pass only if the scan
  // skips strings and escaped quotes.
  const Case cases[] = {
      {"at the limit", nested(kMaxJsonDepth), true},
      {"one level past it", nested(kMaxJsonDepth + 1), false},
      {"100,000 levels", nested(100'000), false},
      {"records nest too", std::string(100'000, '{'), false},
      {"brackets inside strings do not count", nested(2, "\"" + std::string(1000, '[') + "\""), true},
      {"an escaped quote does not end a string", nested(2, "\"\\\"" + std::string(1000, '{') + "\""), true},
  };
  for (const auto& c : cases) {
    auto parsed = parse_json_args(with_body(c.body));
    ASSERT_EQ(parsed.ok(), c.ok) << c.what;
    if (!c.ok) {
      EXPECT_EQ(parsed.error().category, ErrorCategory::kBadRequest) << c.what;
      // The message quotes kMaxJsonDepth, which is 32 here.
      EXPECT_NE(parsed.error().message.find("nest deeper than 32 levels"), std::string::npos) << c.what;
    }
  }
}

TEST(JsonArgs, StringArgumentsAreTypeChecked) {
  const auto args = nlohmann::json::parse(R"({"s":"x","n":1,"z":null})");
  EXPECT_EQ(require_string(args, "s").value(), "x");
  EXPECT_FALSE(require_string(args, "n").ok());
  // require_string treats null like a missing key, while optional_string turns both into an empty
  // optional.
  EXPECT_FALSE(require_string(args, "z").ok());
  EXPECT_FALSE(require_string(args, "absent").ok());
  EXPECT_FALSE(optional_string(args, "absent").value().has_value());
  EXPECT_FALSE(optional_string(args, "z").value().has_value());
  EXPECT_FALSE(optional_string(args, "n").ok());
}

}  // namespace
}  // namespace sedorin
