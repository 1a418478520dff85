#include "dialog/save_name.hpp"

#include <filesystem>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace sedorin {
namespace {

namespace fs = std::filesystem;

struct Case {
  const char* typed;
  std::vector<std::string> extensions;
  std::optional<std::string> answered;
};

// A name typed without the filter's extension was written as it stood ("groups2"), and the program
// then could not open its own workbook.
TEST(SavePathWithFilterExtension, AddsTheChosenFiltersExtensionOnlyWhereItIsMissing) {
  const std::vector<std::string> excel = {"xlsx"};
  const std::vector<std::string> database = {"db"};
  const Case cases[] = {
      {"/home/t/docs/groups2", excel, "/home/t/docs/groups2.xlsx"},
      {"/home/t/docs/groups2.xlsx", excel, "/home/t/docs/groups2.xlsx"},
      {"/home/t/docs/名单.XLSX", excel, "/home/t/docs/名单.XLSX"},
      {"/home/t/docs/高一3班 座位表", excel, "/home/t/docs/高一3班 座位表.xlsx"},
      // Another extension is part of the name: the file is still written as a workbook.
      {"/home/t/docs/groups.v2", excel, "/home/t/docs/groups.v2.xlsx"},
      {"/home/t/docs/groups.xls", excel, "/home/t/docs/groups.xls.xlsx"},
      {"/home/t/docs/groups.", excel, "/home/t/docs/groups.xlsx"},
      {"/home/t/docs/.xlsx", excel, "/home/t/docs/.xlsx.xlsx"},
      {"/home/t/docs.d/backup", database, "/home/t/docs.d/backup.db"},
      {"/home/t/docs/Sedorin备份.db", database, "/home/t/docs/Sedorin备份.db"},
      {"/home/t/docs/Sedorin备份.db.bak", database, "/home/t/docs/Sedorin备份.db.bak.db"},
      // Any of a filter's extensions counts; the first is the one added.
      {"/home/t/docs/old.xls", {"xlsx", "xls"}, "/home/t/docs/old.xls"},
      {"/home/t/docs/new", {"xlsx", "xls"}, "/home/t/docs/new.xlsx"},
      // No filter, or one that admits every file: the name stays as typed.
      {"/home/t/docs/groups2", {}, "/home/t/docs/groups2"},
      {"/home/t/docs/groups2", {"*"}, "/home/t/docs/groups2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_with_filter_extension(c.typed, c.extensions), c.answered) << "typed " << c.typed;
  }
}

// Regression: trailing dots and blanks were judged after the extension check, so "a.xlsx." was
// written as "a.xlsx.xlsx", "名单 " as "名单 .xlsx" and "..." as the hidden "....xlsx".
TEST(SavePathWithFilterExtension, DropsTrailingDotsAndBlanksFirstAndRefusesANameOfNothingElse) {
  const std::vector<std::string> excel = {"xlsx"};
  const Case cases[] = {
      {"/home/t/docs/a.xlsx.", excel, "/home/t/docs/a.xlsx"},
      {"/home/t/docs/名单 ", excel, "/home/t/docs/名单.xlsx"},
      {"/home/t/docs/名单. . ", excel, "/home/t/docs/名单.xlsx"},
      {"/home/t/docs/名单\t", excel, "/home/t/docs/名单.xlsx"},
      {"/home/t/docs/名单\u3000", excel, "/home/t/docs/名单.xlsx"},  // the Chinese input's wide blank
      {"/home/t/docs/名单.xlsx\u00a0", excel, "/home/t/docs/名单.xlsx"},
      {"/home/t/docs/ 名单", excel, "/home/t/docs/ 名单.xlsx"},  // only the end is trimmed
      // Every space separator, and the zero-width and direction marks that come along with a pasted
      // name: none of them shows, so none of them was meant.
      {"/home/t/docs/名单\u2003", excel, "/home/t/docs/名单.xlsx"},
      {"/home/t/docs/名单\u200b", excel, "/home/t/docs/名单.xlsx"},
      {"/home/t/docs/名单\u1680\u2000\u2001\u2002\u2004\u2005\u2006\u2007\u2008\u2009\u200a\u202f\u205f",
       excel, "/home/t/docs/名单.xlsx"},
      {"/home/t/docs/名单\u200c\u200d\u2060\ufeff\u200e\u200f", excel, "/home/t/docs/名单.xlsx"},
      {"/home/t/docs/名单.xlsx\u200b.\u2003", excel, "/home/t/docs/名单.xlsx"},
      // Text pasted from chat and office programs often ends in a direction control.
      {"/home/t/docs/名单\u202a\u202b\u202c\u202d\u202e\u2066\u2067\u2068\u2069\u061c", excel,
       "/home/t/docs/名单.xlsx"},
      {"/home/t/docs/名单\u180e\u2028\u2029", excel, "/home/t/docs/名单.xlsx"},
      // An end that is no well-formed UTF-8 is no blank, however it decodes: an overlong space or
      // dot, a surrogate, a cut character.
      {"/home/t/docs/名单\xC0\xA0", excel, "/home/t/docs/名单\xC0\xA0.xlsx"},
      {"/home/t/docs/名单\xE0\x80\xAE", excel, "/home/t/docs/名单\xE0\x80\xAE.xlsx"},
      {"/home/t/docs/名单\xED\xA0\x80", excel, "/home/t/docs/名单\xED\xA0\x80.xlsx"},
      {"/home/t/docs/名单\xE5\x90", excel, "/home/t/docs/名单\xE5\x90.xlsx"},
      {"/home/t/docs/名单\u2010", excel, "/home/t/docs/名单\u2010.xlsx"},  // a hyphen is part of the name
      {"/home/t/docs/名单\u00ad", excel, "/home/t/docs/名单\u00ad.xlsx"},  // and so is a soft one
      {"/home/t/docs/名单 ", {"*"}, "/home/t/docs/名单"},
      {"/home/t/docs/名单.", {}, "/home/t/docs/名单"},
      {"/home/t/docs/...", excel, std::nullopt},
      {"/home/t/docs/. .\u3000", excel, std::nullopt},
      {"/home/t/docs/\u200b\ufeff\u2003", excel, std::nullopt},
      {"/home/t/docs/ ", excel, std::nullopt},
      {"/home/t/docs/...", {"*"}, std::nullopt},
      {"/home/t/docs/", excel, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_with_filter_extension(c.typed, c.extensions), c.answered) << "typed " << c.typed;
  }
}

// Regression: a folder named "名单.xlsx" was offered to be replaced by the workbook typed as "名单",
// and replacing it then failed.
TEST(JudgeSavePath, TellsAFolderFromAFileThatMayBeReplaced) {
  testing_support::TempDir temp;
  const fs::path docs = temp.path();
  fs::create_directory(docs / "名单.xlsx");
  fs::create_directory(docs / "elsewhere");
  fs::create_directory_symlink(docs / "elsewhere", docs / "link.xlsx");
  std::ofstream(docs / "old.xlsx") << "old";
  const std::vector<std::string> excel = {"xlsx"};
  using Kind = SaveChoice::Kind;
  struct Judged {
    std::string typed;
    Kind kind;
    std::string path;
  };
  const Judged cases[] = {
      {"名单", Kind::kFolder, "名单.xlsx"},
      {"名单.xlsx", Kind::kFolder, "名单.xlsx"},
      {"名单 .", Kind::kFolder, "名单.xlsx"},
      {"link", Kind::kFolder, "link.xlsx"},  // a link to a folder is not replaced either
      {"old", Kind::kReplace, "old.xlsx"},
      {"new", Kind::kWrite, "new.xlsx"},
      {"...", Kind::kNoName, ""},
  };
  for (const Judged& c : cases) {
    const SaveChoice choice = judge_save_path((docs / c.typed).string(), excel);
    EXPECT_EQ(choice.kind, c.kind) << "typed " << c.typed;
    EXPECT_EQ(choice.path, c.path.empty() ? "" : (docs / c.path).string()) << "typed " << c.typed;
  }
}

}  // namespace
}  // namespace sedorin
