/*
 * Checks that the built-in configuration builds into the expected context and that the two parsers
 * accept and reject the listed texts. Each test builds its own context through built(). Files on
 * disk are found through source_dir, from SEDORIN_SOURCE_DIR or else the working directory. They
 * confirm that the bundle icons exist and that the start page is served with a policy naming the
 * hash of the script it loads.
 */
#include "lib/context.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "assets/asset_answer.hpp"
#include "support/digest.hpp"

namespace app_lib {
namespace {

namespace fs = std::filesystem;
using sedorin::testing_support::sha256_base64;

fs::path source_dir() {
  const char* root = std::getenv("SEDORIN_SOURCE_DIR");
  return root ? fs::path(root) : fs::current_path();
}

// A file that does not open yields an empty string, since nothing is read into the stream.
std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

AppContext built() {
  auto context = build_context(app_config(), sedorin::dist_files());
  // The build's own error message is printed when it fails, so a broken configuration shows why.
  EXPECT_TRUE(context.ok()) << (context.ok() ? "" : context.error().message);
  return std::move(context).value();
}

TEST(AppContext, PackageAndBuildSettings) {
  const AppContext context = built();
  EXPECT_EQ(context.package.product_name, "Sedorin");
  EXPECT_EQ(context.package.description, "Sedorin（本地版）");
  EXPECT_EQ(context.package.version.major, 0u);
  EXPECT_EQ(context.package.version.minor, 1u);
  EXPECT_EQ(context.package.version.patch, 2u);
  // The identifier names the data folder that holds the teacher's data: it must never change.
  EXPECT_EQ(context.package.identifier, "io.github.sedorin");
  EXPECT_EQ(context.frontend_dist, "../dist");
  EXPECT_EQ(context.dev_server.host, "localhost");
  EXPECT_EQ(context.dev_server.port, 1420);
  EXPECT_EQ(context.dev_server.path, "/");
  EXPECT_EQ(context.bundle_icons,
            (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                      "icons/icon.icns", "icons/icon.ico"}));
  for (const auto& icon : context.bundle_icons)
    EXPECT_TRUE(fs::exists(source_dir() / "config" / icon)) << icon;
}

TEST(AppContext, WindowMain) {
  const sedorin::WindowOptions window = built().shell.window;
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.title, "Sedorin");
  EXPECT_EQ(window.width, 1120);
  EXPECT_EQ(window.height, 760);
  EXPECT_EQ(window.min_width, 900);
  EXPECT_EQ(window.min_height, 600);
  EXPECT_TRUE(window.resizable && window.decorated && window.visible && window.focused);
  EXPECT_FALSE(window.centered);
}

TEST(AppContext, WindowIconIs32By32StraightRgba) {
  const sedorin::RgbaImage icon = built().shell.icon;
  ASSERT_EQ(icon.width, 32);
  ASSERT_EQ(icon.height, 32);
  ASSERT_EQ(icon.pixels.size(), 4096u);
  // Pixels are RGBA with the top row first, so index 3 is the alpha of the top-left pixel. (16 ×
  // 32 + 16) × 4 + 3 = 2115 is the alpha of the pixel in row 16, column 16.
  EXPECT_EQ(icon.pixels[3], 0) << "the corner lies outside the rounded tile";
  EXPECT_EQ(icon.pixels[(16 * 32 + 16) * 4 + 3], 255) << "the middle is opaque";
}

TEST(AppContext, TheStartPageGoesOutWithTheFullPolicy) {
  const AppContext context = built();
  const std::string html = slurp(source_dir() / "dist/index.html");
  std::smatch script;
  // The capture takes the script path after its leading slash, which is then looked up under dist
  // on disk and hashed. The expected policy ends script-src with that hash in the 'sha256-…' form.
  ASSERT_TRUE(std::regex_search(html, script, std::regex(R"re(<script[^>]*src="/([^"]+)")re")));
  const std::string hash = "'sha256-" + sha256_base64(slurp(source_dir() / "dist" / script[1].str())) + "'";

  const sedorin::AssetAnswer answer =
      sedorin::answer_asset(*context.shell.files, context.shell.policy, "/index.html");
  ASSERT_EQ(answer.status, 200);
  ASSERT_TRUE(answer.policy.has_value());
  // The IPC sources are our ipc: scheme only: nothing here uses http://ipc.localhost, and where
  // *.localhost resolves it would reach whatever web server listens on the loopback.
  EXPECT_EQ(*answer.policy,
            "default-src 'self'; connect-src 'self' ipc:; img-src 'self' data:; "
            "style-src 'self' 'unsafe-inline'; font-src 'self' data:; script-src 'self' " +
                hash);
}

TEST(AppContext, GrantsAreTheBuiltInOnes) {
  const AppContext context = built();
  ASSERT_TRUE(context.shell.grants);
  EXPECT_TRUE(context.shell.grants->allows("main", "plugin:sql|execute", true));
  EXPECT_TRUE(context.shell.grants->allows("main", "plugin:opener|open_url", true));
  EXPECT_FALSE(context.shell.grants->allows("main", "plugin:window|set_title", true));
  // The same command is refused when the last argument is false.
  EXPECT_FALSE(context.shell.grants->allows("main", "plugin:sql|execute", false));
}

TEST(AppContext, BrokenConfigurationTextsFailTheBuild) {
  AppConfig config = app_config();
  // "0.1" lacks a patch number and "localhost:1420" lacks "://", so each text alone fails the
  // build.
  config.version = "0.1";
  EXPECT_FALSE(build_context(config, sedorin::dist_files()).ok());
  config = app_config();
  config.dev_url = "localhost:1420";
  EXPECT_FALSE(build_context(config, sedorin::dist_files()).ok());
}

TEST(SemanticVersion, Parses) {
  struct Case {
    const char* text;
    bool ok;
  };
  for (const auto& c : {Case{"0.1.2", true}, Case{"10.20.30", true}, Case{"1.0.0-alpha.1", true},
                        Case{"1.0.0+build.5", true}, Case{"1.0.0-rc-1+sha.abc", true}, Case{"0.1", false},
                        Case{"01.1.2", false}, Case{"1.2.3.4", false}, Case{"1.2.x", false}, Case{"", false},
                        Case{"1.2.3-", false}, Case{"1.2.3-a..b", false}, Case{"-1.2.3", false}}) {
    EXPECT_EQ(parse_semantic_version(c.text).ok(), c.ok) << c.text;
  }
  const auto version = parse_semantic_version("1.0.0-rc.1+exp");
  EXPECT_EQ(version.value().pre_release, "rc.1");
  EXPECT_EQ(version.value().build, "exp");
}

TEST(ServerAddress, Parses) {
  const auto dev = parse_server_address("http://localhost:1420/");
  ASSERT_TRUE(dev.ok());
  EXPECT_EQ(dev.value().scheme, "http");
  EXPECT_EQ(dev.value().port, 1420);
  // With no port and no path, the https default of 443 applies.
  EXPECT_EQ(parse_server_address("https://example.org").value().port, 443);
  // In order: no scheme, a scheme other than http(s), an empty host, port 0, a port above 65535,
  // and a port with a letter.
  for (const char* bad :
       {"localhost:1420", "ftp://x/", "http://:80/", "http://x:0/", "http://x:70000/", "http://x:1a/"}) {
    EXPECT_FALSE(parse_server_address(bad).ok()) << bad;
  }
}

}  // namespace
}  // namespace app_lib
