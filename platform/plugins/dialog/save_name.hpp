#pragma once

#include <string>
#include <vector>

namespace sedorin {

// The path a save dialog answers for the path the user typed while a filter with these extensions
// (without the dot) was chosen: the typed path when its file name already ends in one of them, or
// when the filter admits every file ("*") or there is none; otherwise the typed path with the
// filter's first extension added, as desktop programs do, so that "名单" is written as "名单.xlsx"
// and the program can open what it wrote.
[[nodiscard]] std::string path_with_filter_extension(const std::string& typed,
                                                     const std::vector<std::string>& extensions);

}  // namespace sedorin
