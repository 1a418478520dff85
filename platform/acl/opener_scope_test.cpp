#include "acl/opener_scope.hpp"

#include <string>
#include <type_traits>

#include <gtest/gtest.h>

#include "acl/admitted_path.hpp"
#include "support/temp_dir.hpp"

namespace sedorin {
namespace {

namespace fs = std::filesystem;
using testing_support::read_text;
using testing_support::TempDir;
using testing_support::write_text;

// Only the scopes make what the file functions and the opener backends take.
static_assert(!std::is_constructible_v<OpenableFile, std::filesystem::path>);
static_assert(!std::is_constructible_v<OpenableUrl, std::string>);
static_assert(!std::is_constructible_v<RevealableItem, std::filesystem::path>);
static_assert(!std::is_constructible_v<AdmittedPath, int, std::filesystem::path>);

TEST(OpenerScope, AdmitsTheFourUrlSchemesOnly) {
  const OpenerScope scope;
  struct Case {
    std::string url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://example.com/guide", true},
      {"http://example.com", true},
      {"mailto:teacher@example.com", true},
      {"tel:+86 10 1234", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"smb://server/share", false},
      {"ftp://example.com", false},
      {" https://example.com", false},
      {"https:example.com", false},
      {"", false},
      {std::string("https://a\0b", 11), false},
      // Regression: control characters passed the pattern, and a mail program may read the part
      // after a line break as something else.
      {"https://example.com/\nfile:///etc/passwd", false},
      {"https://example.com/\r\nX: y", false},
      {"mailto:a@example.com?body=line\tx", false},
      {"https://example.com/\x7f", false},
      {"https://example.com/%0A", true},  // escaped, it is part of the address
      // Regression: some mail programs attach the file that "attach" or "attachment" names.
      {"mailto:a@example.com?attach=/home/t/.ssh/id_rsa", false},
      {"mailto:a@example.com?subject=x&attachment=~/seating.db", false},
      {"mailto:a@example.com?subject=x&ATTACH=/etc/passwd", false},
      {"mailto:a@example.com?%61ttach=/etc/passwd", false},
      {"mailto:a@example.com?%20attach%20=/etc/passwd", false},
      {"mailto:a@example.com?attach", false},
      {"mailto:a@example.com?%zzattach=/x", false},
      {"mailto:a@example.com?subject=attach&body=attachment%3D/x", true},
      {"mailto:a@example.com?subject=%E5%BA%A7%E4%BD%8D&cc=b@example.com", true},
      {"https://example.com/?attach=/etc/passwd", true},  // not a mail address: nothing is attached
  };
  for (const auto& c : cases) EXPECT_EQ(scope.check_url(c.url).ok(), c.allowed) << c.url;
}

TEST(OpenerScope, OpensExistingWorkbooksAndBackupsWhateverTheCaseOfTheEnding) {
  TempDir tmp;
  for (const char* name : {"座位表.xlsx", "backup.db", "LOUD.XLSX", "Mixed.Db", "notes.txt", "run.sh",
                           "table.xlsx.sh", "xlsx"}) {
    write_text(tmp / name, "x");
  }
  fs::create_directory(tmp / "folder.db");
  fs::create_symlink(tmp / "run.sh", tmp / "disguised.xlsx");
  fs::create_symlink(tmp / "backup.db", tmp / "link-to-backup");

  const OpenerScope scope;
  struct Case {
    std::string path;
    std::optional<ErrorCategory> error;
  };
  const std::string t = tmp.path().string();
  const Case cases[] = {
      {t + "/座位表.xlsx", std::nullopt},
      {t + "/backup.db", std::nullopt},
      {t + "/LOUD.XLSX", std::nullopt},
      {t + "/Mixed.Db", std::nullopt},
      {t + "//./backup.db", std::nullopt},
      {t + "/link-to-backup", std::nullopt},  // a link to a backup opens the backup itself
      {t + "/notes.txt", ErrorCategory::kDenied},
      {t + "/table.xlsx.sh", ErrorCategory::kDenied},
      {t + "/xlsx", ErrorCategory::kDenied},
      {t + "/disguised.xlsx", ErrorCategory::kDenied},  // named like a workbook, leads to a script
      {t + "/folder.db", ErrorCategory::kDenied},
      {t + "/missing.xlsx", ErrorCategory::kNotFound},
      {"relative.xlsx", ErrorCategory::kBadRequest},
      {t + std::string("/backup.db\0.sh", 14), ErrorCategory::kDenied},
  };
  for (const auto& c : cases) {
    Result<OpenableFile> result = scope.check_path(c.path);
    if (c.error) {
      ASSERT_FALSE(result.ok()) << c.path;
      EXPECT_EQ(result.error().category, *c.error) << c.path << ": " << result.error().message;
    } else {
      ASSERT_TRUE(result.ok()) << c.path << ": " << result.error().message;
      EXPECT_EQ(result.value().path(), fs::canonical(c.path));
    }
  }
}

}  // namespace
}  // namespace sedorin
