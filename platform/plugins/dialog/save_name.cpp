#include "dialog/save_name.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <string_view>

namespace sedorin {
namespace {

bool ends_with_extension(const std::string& name, const std::string& extension) {
  // A bare ".xlsx" is a hidden file without a name of its own, not a workbook named by the user.
  if (name.size() <= extension.size() + 1) return false;
  const std::size_t dot = name.size() - extension.size() - 1;
  if (name[dot] != '.') return false;
  return std::equal(extension.begin(), extension.end(), name.begin() + static_cast<std::ptrdiff_t>(dot) + 1,
                    [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); });
}

// Drops the dots and blanks at the end of `name`: a space, a tab, the wide blank of Chinese input
// (U+3000) and the no-break space (U+00A0), in UTF-8.
void drop_trailing_dots_and_blanks(std::string& name) {
  constexpr std::string_view kTrailing[] = {".", " ", "\t", "\u3000", "\u00a0"};
  for (bool dropped = true; dropped;) {
    dropped = false;
    for (std::string_view end : kTrailing) {
      if (std::string_view(name).ends_with(end)) {
        name.erase(name.size() - end.size());
        dropped = true;
      }
    }
  }
}

}  // namespace

std::optional<std::string> path_with_filter_extension(const std::string& typed,
                                                      const std::vector<std::string>& extensions) {
  const std::size_t slash = typed.find_last_of('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  std::string name = typed.substr(start);
  drop_trailing_dots_and_blanks(name);
  if (name.empty()) return std::nullopt;
  const std::string folder = typed.substr(0, start);
  const bool any_file = extensions.empty() || extensions.front().empty() ||
                        std::find(extensions.begin(), extensions.end(), "*") != extensions.end();
  if (any_file) return folder + name;
  for (const auto& extension : extensions) {
    if (ends_with_extension(name, extension)) return folder + name;
  }
  return folder + name + "." + extensions.front();
}

SaveChoice judge_save_path(const std::string& typed, const std::vector<std::string>& extensions) {
  std::optional<std::string> path = path_with_filter_extension(typed, extensions);
  if (!path) return {SaveChoice::Kind::kNoName, {}};
  // Followed as writing it would follow it: a link to a folder is a folder here.
  struct stat standing {};
  if (::stat(path->c_str(), &standing) != 0) return {SaveChoice::Kind::kWrite, std::move(*path)};
  if (S_ISDIR(standing.st_mode)) return {SaveChoice::Kind::kFolder, std::move(*path)};
  return {SaveChoice::Kind::kReplace, std::move(*path)};
}

}  // namespace sedorin
