/*
 * Tests content typing, policy composition and answer_asset against the real embedded build. The
 * type and policy cases use literal inputs. The fixture serves every table entry and checks its
 * status, type, body size and that only HTML carries a policy. It then checks that paths outside
 * the table, including traversal and near-misses, answer 404.
 */
#include "assets/asset_answer.hpp"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "assets/content_types.hpp"
#include "assets/security_policy.hpp"

namespace sedorin {
namespace {

// Has a default-src 'self' but no script-src, so composing appends a script-src that begins with
// the 'self' taken over from default-src.
constexpr std::string_view kStored =
    "default-src 'self'; connect-src 'self' ipc:; img-src 'self' data:; "
    "style-src 'self' 'unsafe-inline'; font-src 'self' data:";

TEST(ContentTypes, FollowTheExtension) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-CJzRmXqT.js", "text/javascript; charset=utf-8"},
      {"/assets/index-BoJmztXQ.css", "text/css; charset=utf-8"},
      {"/assets/noto-sans-sc-0-400-normal-AbC_12-x.woff2", "font/woff2"},
      {"/assets/nunito-latin-700-normal-Zz.woff", "font/woff"},
      {"/INDEX.HTML", "text/html; charset=utf-8"},
      {"/assets/logo.svg", "image/svg+xml"},
      {"/assets.dir/README", "application/octet-stream"},
      {"/no-extension", "application/octet-stream"},
      {"/data.bin", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

TEST(SecurityPolicy, AddsTheHashesAsScriptSourcesKeepingTheOrder) {
  const std::vector<std::string_view> hashes{"'sha256-AAA='", "'sha256-BBB='"};
  EXPECT_EQ(compose_policy(kStored, hashes),
            "default-src 'self'; connect-src 'self' ipc:; img-src 'self' data:; "
            "style-src 'self' 'unsafe-inline'; font-src 'self' data:; script-src 'self' 'sha256-AAA=' "
            "'sha256-BBB='");
  // An existing script-src keeps its place and gains the hashes.
  EXPECT_EQ(compose_policy("script-src 'self';default-src 'none' ;  img-src  data:", hashes),
            "script-src 'self' 'sha256-AAA=' 'sha256-BBB='; default-src 'none'; img-src data:");
  // Without a default-src there is nothing to inherit.
  EXPECT_EQ(compose_policy("img-src data:", std::vector<std::string_view>{"'sha256-C'"}),
            "img-src data:; script-src 'sha256-C'");
  // With no hashes the stored policy comes back unchanged, with no empty script-src added.
  EXPECT_EQ(compose_policy(kStored, {}), std::string(kStored));
}

class AssetAnswerTest : public ::testing::Test {
 protected:
  const EmbeddedFiles& files = dist_files();
};

TEST_F(AssetAnswerTest, TheStartPageCarriesThePolicyWithTheScriptHash) {
  // "" and "/" both stand for the start page, and "/%69ndex.html" decodes to "/index.html", so all
  // four must answer the same page.
  for (std::string_view path : {"/", "", "/index.html", "/%69ndex.html"}) {
    const AssetAnswer answer = answer_asset(files, kStored, path);
    EXPECT_EQ(answer.status, 200) << path;
    EXPECT_EQ(answer.content_type, "text/html; charset=utf-8");
    EXPECT_EQ(answer.body, files.read("/index.html").value());
    ASSERT_TRUE(answer.policy.has_value());
    // The start page has no inline scripts of its own, so its script-src holds 'self' and the
    // global hash only.
    EXPECT_EQ(*answer.policy,
              std::string(kStored) + "; script-src 'self' " + std::string(files.script_hash()));
  }
}

TEST_F(AssetAnswerTest, OtherFilesGoOutWithTheirTypeAndNoPolicy) {
  std::map<std::string, int> fonts;
  for (const auto& entry : files.entries()) {
    // HTML pages are skipped here because they are the only answers that carry a policy.
    if (entry.key.ends_with(".html")) continue;
    const AssetAnswer answer = answer_asset(files, kStored, entry.key);
    EXPECT_EQ(answer.status, 200) << entry.key;
    EXPECT_EQ(answer.content_type, content_type_for(entry.key)) << entry.key;
    EXPECT_EQ(answer.body.size(), entry.decoded_size) << entry.key;
    EXPECT_FALSE(answer.policy.has_value()) << entry.key;
    if (answer.content_type.starts_with("font/")) ++fonts[answer.content_type];
  }
  // The web fonts travel in the table: 314 subset files, each in both formats.
  EXPECT_EQ(fonts, (std::map<std::string, int>{{"font/woff", 314}, {"font/woff2", 314}}));
}

TEST_F(AssetAnswerTest, PathsOutsideTheTableGet404) {
  // Each near-miss fails the exact lookup: a trailing slash, another letter case, "..", a missing
  // or doubled leading slash, a folder name, an escaped NUL, and escapes that do not decode.
  for (std::string_view path :
       {"/missing.js", "/assets", "/assets/", "/index.html/", "/Index.html", "/../index.html",
        "/index.html%00", "/%zz", "/%", "index.html", "//index.html"}) {
    const AssetAnswer answer = answer_asset(files, kStored, path);
    EXPECT_EQ(answer.status, 404) << path;
    EXPECT_FALSE(answer.policy.has_value()) << path;
  }
}

}  // namespace
}  // namespace sedorin
