#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace sedorin {

class OpenerScope;

// What the opener scope admitted. Only the scope makes these, and the opener's backends take nothing
// else, so nothing reaches the system without its check.

// An existing file that may be opened with its default application, by its real location (symlinks
// resolved when it was checked).
class OpenableFile {
 public:
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  friend class OpenerScope;
  explicit OpenableFile(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// An address that may be opened with its default handler.
class OpenableUrl {
 public:
  [[nodiscard]] const std::string& url() const { return url_; }

 private:
  friend class OpenerScope;
  explicit OpenableUrl(std::string url) : url_(std::move(url)) {}
  std::string url_;
};

// An existing file or folder that may be shown in the file manager, by its real location.
class RevealableItem {
 public:
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  friend class OpenerScope;
  explicit RevealableItem(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// What the opener may hand to the system: addresses matching the URL patterns (a "*" stands for any
// rest), and existing files whose real name matches a path pattern (file-name endings compare without
// regard to ASCII case, so "成绩.XLSX" is a workbook like "成绩.xlsx").
class OpenerScope {
 public:
  // The patterns of the built-in grants: the global `url` entries and the `path` entries of open_path.
  OpenerScope();
  OpenerScope(std::vector<std::string> url_patterns, std::vector<std::string> path_patterns);

  // Admits an address matching the URL patterns. Refuses (kDenied) any other, one holding a control
  // character, and a mailto: address that names a file to attach.
  [[nodiscard]] Result<OpenableUrl> check_url(std::string_view url) const;

  // Admits the real location of the file that `path` names when open_path may open it. Errors:
  // kBadRequest for a relative path, kNotFound for a missing file, kDenied for anything else outside
  // the scope. Symlinks are resolved first, so a link named like a workbook cannot open another kind
  // of file.
  [[nodiscard]] Result<OpenableFile> check_path(std::string_view path) const;

  // Admits the real location of any existing item that `path` names, to be shown in its folder: the
  // grants give that command no path entries, since showing a file opens nothing. Errors: kBadRequest
  // for a relative path, kNotFound for a missing item, kDenied for a NUL byte.
  [[nodiscard]] Result<RevealableItem> check_reveal(std::string_view path) const;

 private:
  std::vector<std::string> url_patterns_;
  std::vector<std::string> path_patterns_;
};

}  // namespace sedorin
