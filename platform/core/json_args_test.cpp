#include "json_args.hpp"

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
  for (const char* bad : {"{", "[1,2]", "\"text\"", "nul", "{\"a\":1}{"}) {
    auto parsed = parse_json_args(with_body(bad));
    ASSERT_FALSE(parsed.ok()) << bad;
    EXPECT_EQ(parsed.error().category, ErrorCategory::kBadRequest);
  }
  EXPECT_FALSE(parse_json_args(with_body("{}", "application/octet-stream")).ok());
}

TEST(JsonArgs, StringArgumentsAreTypeChecked) {
  const auto args = nlohmann::json::parse(R"({"s":"x","n":1,"z":null})");
  EXPECT_EQ(require_string(args, "s").value(), "x");
  EXPECT_FALSE(require_string(args, "n").ok());
  EXPECT_FALSE(require_string(args, "z").ok());
  EXPECT_FALSE(require_string(args, "absent").ok());
  EXPECT_FALSE(optional_string(args, "absent").value().has_value());
  EXPECT_FALSE(optional_string(args, "z").value().has_value());
  EXPECT_FALSE(optional_string(args, "n").ok());
}

}  // namespace
}  // namespace sedorin
