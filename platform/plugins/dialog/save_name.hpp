#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sedorin {

// The path a save dialog answers for the path the user typed while a filter with these extensions
// (without the dot) was chosen. Dots and blanks at the end of the typed name are dropped first, as
// the teacher did not mean them ("名单 " and "名单." are "名单", "a.xlsx." is "a.xlsx"); blanks are
// every Unicode space and the zero-width characters and direction marks that a pasted name brings
// along. nullopt when nothing else is left of the name. Then the name stays when it already ends in one of
// the extensions, or when the filter admits every file ("*") or there is none; otherwise the filter's first
// extension is added, as desktop programs do, so that "名单" is written as "名单.xlsx" and the program can
// open what it wrote.
[[nodiscard]] std::optional<std::string> path_with_filter_extension(
    const std::string& typed, const std::vector<std::string>& extensions);

// What a save dialog does with the path the user typed, the extension added.
struct SaveChoice {
  enum class Kind {
    kWrite,    // nothing stands there: the path is answered
    kReplace,  // a file stands there: the user is asked before it is replaced
    kFolder,   // a folder stands there: no file can replace it
    kNoName,   // the name holds nothing but dots and blanks
  };
  Kind kind = Kind::kNoName;
  std::string path;  // the typed path with its extension; empty for kNoName
};

[[nodiscard]] SaveChoice judge_save_path(const std::string& typed,
                                         const std::vector<std::string>& extensions);

}  // namespace sedorin
