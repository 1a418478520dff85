#include "dialog/save_name.hpp"

#include <gtest/gtest.h>

namespace sedorin {
namespace {

struct Case {
  const char* typed;
  std::vector<std::string> extensions;
  const char* answered;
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
      {"/home/t/docs/", excel, "/home/t/docs/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(path_with_filter_extension(c.typed, c.extensions), c.answered) << "typed " << c.typed;
  }
}

}  // namespace
}  // namespace sedorin
