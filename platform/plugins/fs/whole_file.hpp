#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "acl/admitted_path.hpp"
#include "core/result.hpp"

namespace sedorin {

// The whole content of the regular file `file` names. A symlink standing at its name is refused.
// With `max_bytes`, a larger file is refused before any of it is read (and one that grows past it
// while it is read, as soon as it does); the refusal's message begins with kFileTooLarge.
[[nodiscard]] Result<std::string> read_whole_file(const AdmittedPath& file,
                                                  std::optional<std::uint64_t> max_bytes = std::nullopt);

inline constexpr std::string_view kFileTooLarge = "File too large";

// Creates or replaces `file` with exactly `bytes`: written to a temporary file beside it, flushed to
// disk, then renamed over it, so that it holds either its old or its new content whatever fails or
// stops part-way. Both files are reached through the admitted folder's descriptor, never by path. A
// replaced file keeps its permission bits.
[[nodiscard]] Status replace_file(const AdmittedPath& file, std::string_view bytes);

// Removes the temporary files that replacements of `name` in `folder` left behind when they were
// stopped part-way (a crash, a kill). Only names made by replace_file are touched; a missing folder is
// left alone. Meant for start-up, before any replacement runs.
void remove_stale_temporaries(const std::filesystem::path& folder, std::string_view name);

}  // namespace sedorin
