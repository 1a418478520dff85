#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace sedorin {

// What the opener may hand to the system: addresses matching the URL patterns (a "*" stands for any
// rest), and existing files whose real name matches a path pattern (file-name endings compare without
// regard to ASCII case, so "成绩.XLSX" is a workbook like "成绩.xlsx").
class OpenerScope {
 public:
  // The patterns of the built-in grants: the global `url` entries and the `path` entries of open_path.
  OpenerScope();
  OpenerScope(std::vector<std::string> url_patterns, std::vector<std::string> path_patterns);

  // Refuses (kDenied) an address outside the URL patterns, one holding a control character, and a
  // mailto: address that names a file to attach.
  [[nodiscard]] Status check_url(std::string_view url) const;

  // The real location of the file that `path` names when open_path may open it. Errors: kBadRequest
  // for a relative path, kNotFound for a missing file, kDenied for anything else outside the scope.
  // Symlinks are resolved first, so a link named like a workbook cannot open another kind of file.
  [[nodiscard]] Result<std::filesystem::path> check_path(std::string_view path) const;

 private:
  std::vector<std::string> url_patterns_;
  std::vector<std::string> path_patterns_;
};

}  // namespace sedorin
