/*
 * Tests the embedded table against the built page in dist/ and against a small hand-made table.
 * Each file on disk must read back byte for byte, and the table must hold exactly those keys. The
 * global script hash must be the SHA-256 of the script the start page loads. Hand-built entries
 * check exact lookup and each way a stored value can be damaged.
 */
#include "assets/embedded_files.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include "support/digest.hpp"

namespace sedorin {
namespace {

namespace fs = std::filesystem;
using testing_support::sha256_base64;

fs::path dist_dir() {
  // SEDORIN_SOURCE_DIR points at the source tree; without it, dist/ is looked for under the
  // working directory.
  const char* root = std::getenv("SEDORIN_SOURCE_DIR");
  return fs::path(root ? root : ".") / "dist";
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(EmbeddedFiles, EveryFileOfTheBuiltPageRoundTripsAndNothingElseIsThere) {
  const EmbeddedFiles& files = dist_files();
  std::set<std::string> on_disk;
  for (const auto& entry : fs::recursive_directory_iterator(dist_dir())) {
    if (!entry.is_regular_file()) continue;
    // Keys are "/" plus the path relative to dist/ in generic form, with forward slashes, matching
    // the table's key form.
    const std::string key = "/" + fs::relative(entry.path(), dist_dir()).generic_string();
    on_disk.insert(key);
    Result<std::string> bytes = files.read(key);
    ASSERT_TRUE(bytes.ok()) << key << ": " << bytes.error().message;
    EXPECT_EQ(bytes.value(), slurp(entry.path())) << key;
    // Stored compressed: the fonts are already compressed, so only text must shrink.
    if (key.ends_with(".js") || key.ends_with(".css") || key.ends_with(".html")) {
      EXPECT_LT(files.find(key)->stored_size, files.find(key)->decoded_size) << key;
    }
  }
  std::set<std::string> in_table;
  for (const auto& entry : files.entries()) in_table.insert(std::string(entry.key));
  EXPECT_EQ(in_table, on_disk);
  EXPECT_TRUE(on_disk.contains("/index.html"));
}

TEST(EmbeddedFiles, ScriptHashIsTheSha256OfTheScriptTheStartPageLoads) {
  const std::string html = slurp(dist_dir() / "index.html");
  std::smatch match;
  // Takes the src of the first script tag in the start page; its leading "/" is then dropped so
  // the path joins under dist/.
  ASSERT_TRUE(std::regex_search(html, match, std::regex(R"re(<script[^>]*src="([^"]+)")re")));
  const std::string script = slurp(dist_dir() / match[1].str().substr(1));
  ASSERT_FALSE(script.empty());
  EXPECT_EQ(dist_files().script_hash(), "'sha256-" + sha256_base64(script) + "'");
  // The start page has no inline script, so its policy gets the global hash only.
  EXPECT_EQ(dist_files().hashes_for("/index.html"),
            std::vector<std::string_view>{dist_files().script_hash()});
}

std::string brotli(const std::string& data) {
  // Sized by Brotli's worst-case bound plus some slack, then cut down to the bytes actually
  // written.
  std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 16, '\0');
  size_t size = out.size();
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                        reinterpret_cast<const uint8_t*>(data.data()), &size,
                        reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

TEST(EmbeddedFiles, LooksKeysUpExactlyAndRefusesDamagedValues) {
  const std::string a = brotli("first file");
  const std::string empty = brotli("");
  // Layout: "first file" compressed at offset 0, the compressed empty file right after it, then 8
  // bytes that are not brotli data.
  const std::string blob = a + empty + "garbage!";
  // Entries are listed in key order, as find() needs. "/outside.txt" starts 2 bytes before the
  // blob's end and claims 40, so its range overruns. "/wrong-size.txt" reuses valid bytes with the
  // wrong decoded size.
  const EmbeddedEntry entries[] = {
      {"/a.txt", 0, a.size(), 10},
      {"/b.txt", a.size(), empty.size(), 0},
      {"/broken.txt", a.size() + empty.size(), 8, 4},
      {"/outside.txt", blob.size() - 2, 40, 4},
      {"/wrong-size.txt", 0, a.size(), 99},
  };
  const EmbeddedFiles files(entries, blob, "'sha256-x'", {{"/p.html", {"'sha256-y'"}}});

  EXPECT_EQ(files.read("/a.txt").value(), "first file");
  EXPECT_EQ(files.read("/b.txt").value(), "");
  for (const char* missing : {"a.txt", "/A.txt", "/a.txt/", "/a", ""}) {
    Result<std::string> bytes = files.read(missing);
    ASSERT_FALSE(bytes.ok()) << missing;
    EXPECT_EQ(bytes.error().category, ErrorCategory::kNotFound) << missing;
  }
  for (const char* damaged : {"/broken.txt", "/outside.txt", "/wrong-size.txt"}) {
    Result<std::string> bytes = files.read(damaged);
    ASSERT_FALSE(bytes.ok()) << damaged;
    EXPECT_EQ(bytes.error().category, ErrorCategory::kFailed) << damaged;
  }
  EXPECT_EQ(files.hashes_for("/p.html"), (std::vector<std::string_view>{"'sha256-x'", "'sha256-y'"}));
}

}  // namespace
}  // namespace sedorin
