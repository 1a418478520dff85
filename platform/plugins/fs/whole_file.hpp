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

// Who may read a file that replace_file() creates or replaces.
enum class FileAccess {
  // As the account makes its files: a new file as the umask allows, a replaced one with the permission
  // bits it had.
  kAsUsual,
  // The account's alone: a new file kPrivateFileMode, a replaced one with its permission bits less
  // the group's and others'.
  kOwnerOnly,
};

// Creates or replaces `file` with exactly `bytes`: written to a temporary file beside it, flushed to
// disk, then renamed over it, so that it holds either its old or its new content whatever fails or
// stops part-way. Both files are reached through the admitted folder's descriptor, never by path.
[[nodiscard]] Status replace_file(const AdmittedPath& file, std::string_view bytes,
                                  FileAccess access = FileAccess::kAsUsual);

// replace_file in steps, for content that arrives in parts: begin() creates the temporary file, write()
// appends to it, flush() puts it on disk and put_in_place() renames it over the file. Dropped before it
// is in place, it removes the temporary file. `file` must outlive it.
class FileReplacement {
 public:
  [[nodiscard]] static Result<FileReplacement> begin(const AdmittedPath& file,
                                                     FileAccess access = FileAccess::kAsUsual);
  FileReplacement(FileReplacement&& other) noexcept;
  FileReplacement& operator=(FileReplacement&&) = delete;
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;
  ~FileReplacement();

  [[nodiscard]] Status write(std::string_view bytes);
  [[nodiscard]] Status flush();
  [[nodiscard]] Status put_in_place();

 private:
  FileReplacement(const AdmittedPath& file, std::string temporary, int fd);
  // Closes and removes the temporary file, and gives the error of `what`.
  [[nodiscard]] Status abandon(const std::string& what, int error);

  const AdmittedPath* file_;
  std::string temporary_;
  int fd_;             // -1 once flushed
  bool done_ = false;  // put in place, or abandoned
};

// Removes the temporary files that replacements of `name` in `folder` left behind when they were
// stopped part-way (a crash, a kill). Only names made by replace_file are touched; a missing folder is
// left alone. Meant for start-up, before any replacement runs.
void remove_stale_temporaries(const std::filesystem::path& folder, std::string_view name);

}  // namespace sedorin
