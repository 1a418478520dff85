/*
 * Checks resolve_database_url: a relative sqlite: path lands under the data folder and an absolute
 * one stands as written, a trailing ?mode=ro makes the open read-only, and malformed URLs or
 * relative paths that climb out of the data folder are refused as bad requests.
 */
#include "sql/database_url.hpp"

#include <gtest/gtest.h>

namespace sedorin {
namespace {

using namespace std::string_literals;

TEST(DatabaseUrl, ResolvesAgainstTheDataFolder) {
  const std::filesystem::path data = "/home/t/.local/share/io.github.sedorin";
  struct Case {
    std::string url;
    std::filesystem::path path;
    bool read_only;
    bool in_data_dir;
  };
  // Relative paths are folded lexically: "./a//b.db" gives data/a/b.db and "a/../x.db" gives
  // data/x.db; a trailing ?mode=ro is split off, so "what?.db" keeps its question mark.
  const Case cases[] = {
      {"sqlite:seating.db", data / "seating.db", false, true},
      {"sqlite:./a//b.db", data / "a" / "b.db", false, true},
      {"sqlite:/media/u盘/备份 1.db?mode=ro", "/media/u盘/备份 1.db", true, false},
      {"sqlite:/tmp/what?.db?mode=ro", "/tmp/what?.db", true, false},
      {"sqlite:/tmp/../etc/x.db", "/tmp/../etc/x.db", false, false},  // judged by the file-system scope
      {"sqlite:a/../x.db", data / "x.db", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Result<DatabaseLocation> location = resolve_database_url(c.url, data);
    // A failed ASSERT returns from the whole test, so value() is never read from a failed result.
    ASSERT_TRUE(location.ok()) << location.error().message;
    EXPECT_EQ(location.value().path, c.path);
    EXPECT_EQ(location.value().read_only, c.read_only);
    EXPECT_EQ(location.value().in_data_dir, c.in_data_dir);
  }
}

TEST(DatabaseUrl, RefusesMalformedUrlsAndRelativePathsLeavingTheDataFolder) {
  // The s suffix keeps the embedded NUL and everything after it, so the refusal sees the whole
  // string, not just "sqlite:x.db".
  for (const std::string& url :
       {"seating.db"s, "sqlite:"s, "sqlite:?mode=ro"s, "sqlite:x.db?mode=rw"s, "sqlite:/tmp/a?b.db"s,
        "sqlite:x.db\0/../../y.db"s, "SQLITE:x.db"s, "sqlite:."s, "sqlite:sub/.."s, "sqlite:sub/"s,
        // Regression: a relative path left the data folder and created folders and a file there.
        "sqlite:../sqlout/newdir/x.db"s, "sqlite:a/../../x.db"s, "sqlite:../seating.db?mode=ro"s}) {
    Result<DatabaseLocation> location = resolve_database_url(url, "/data");
    ASSERT_FALSE(location.ok()) << url;
    EXPECT_EQ(location.error().category, ErrorCategory::kBadRequest);
    EXPECT_NE(location.error().message.find("Invalid database URL"), std::string::npos);
  }
}

}  // namespace
}  // namespace sedorin
