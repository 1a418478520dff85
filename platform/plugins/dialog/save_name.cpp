#include "dialog/save_name.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>

#include "core/utf8.hpp"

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

// Whether `c` shows nothing at the end of a name: a tab, a space separator (Unicode category Zs), a
// line or paragraph separator, or a zero-width character or direction control, which come along with
// a name pasted from chat and office programs.
bool is_blank(char32_t c) {
  switch (c) {
    case U'\t':
    case U' ':
    case U'\u00a0':
    case U'\u061c':  // Arabic letter mark
    case U'\u1680':
    case U'\u180e':  // Mongolian vowel separator, a space in older Unicode
    case U'\u2028':  // line separator
    case U'\u2029':  // paragraph separator
    case U'\u202f':
    case U'\u205f':
    case U'\u2060':  // word joiner
    case U'\u3000':  // the wide blank of Chinese input
    case U'\ufeff':  // zero-width no-break space
      return true;
    default:
      // U+2000–U+200A spaces, U+200B–U+200D zero-width characters, U+200E/U+200F direction marks,
      // U+202A–U+202E direction embeddings and overrides, U+2066–U+2069 direction isolates.
      return (c >= U'\u2000' && c <= U'\u200f') || (c >= U'\u202a' && c <= U'\u202e') ||
             (c >= U'\u2066' && c <= U'\u2069');
  }
}

// The character that ends `name` and how many bytes of UTF-8 it takes; 0 bytes when the end is no
// well-formed UTF-8 (a cut character, an overlong form of a space or a dot), which is then left as it is.
std::pair<char32_t, std::size_t> last_character(std::string_view name) {
  if (name.empty()) return {0, 0};
  const auto last = static_cast<unsigned char>(name.back());
  if (last < 0x80) return {last, 1};
  std::size_t start = name.size() - 1;
  while (start > 0 && name.size() - start < 4 && (static_cast<unsigned char>(name[start]) & 0xC0) == 0x80)
    --start;
  const std::size_t length = name.size() - start;
  if (utf8_sequence_length(name, start) != length) return {0, 0};
  char32_t c = static_cast<unsigned char>(name[start]) & (0x7F >> length);
  for (std::size_t i = start + 1; i < name.size(); ++i)
    c = (c << 6) | (static_cast<unsigned char>(name[i]) & 0x3F);
  return {c, length};
}

// Drops the dots and blanks at the end of `name`.
void drop_trailing_dots_and_blanks(std::string& name) {
  for (;;) {
    const auto [c, length] = last_character(name);
    if (length == 0 || (c != U'.' && !is_blank(c))) return;
    name.erase(name.size() - length);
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
