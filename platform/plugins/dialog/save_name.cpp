#include "dialog/save_name.hpp"

#include <algorithm>
#include <cctype>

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

}  // namespace

std::string path_with_filter_extension(const std::string& typed, const std::vector<std::string>& extensions) {
  if (extensions.empty() || extensions.front().empty()) return typed;
  if (std::find(extensions.begin(), extensions.end(), "*") != extensions.end()) return typed;
  const std::size_t slash = typed.find_last_of('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  std::string name = typed.substr(start);
  if (name.empty()) return typed;
  for (const auto& extension : extensions) {
    if (ends_with_extension(name, extension)) return typed;
  }
  // "名单." means "名单" with no extension yet, not a name whose extension is empty.
  const std::size_t kept = name.find_last_not_of('.');
  if (kept != std::string::npos) name.erase(kept + 1);
  return typed.substr(0, start) + name + "." + extensions.front();
}

}  // namespace sedorin
