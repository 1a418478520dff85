#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "result.hpp"

namespace sedorin {

// The whole content of a regular file. The last part of `path` must not be a symlink: callers pass a
// path the scope has already resolved, and a link appearing there since then is refused.
[[nodiscard]] Result<std::string> read_whole_file(const std::filesystem::path& path);

// Creates or replaces `target` with exactly `bytes`: written to a temporary file beside it, flushed to
// disk, then renamed over it, so that the target holds either its old or its new content whatever
// fails or stops part-way. A replaced file keeps its permission bits.
[[nodiscard]] Status replace_file(const std::filesystem::path& target, std::string_view bytes);

}  // namespace sedorin
