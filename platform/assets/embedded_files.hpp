#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace sedorin {

// One file of the table: where its brotli-compressed bytes sit in the blob.
struct EmbeddedEntry {
  std::string_view key;  // the file's path in the page, beginning with "/"
  std::size_t offset;
  std::size_t stored_size;
  std::size_t decoded_size;
};

// The hashes of the inline scripts of one HTML page.
struct PageHashes {
  std::string_view key;
  std::vector<std::string_view> hashes;
};

// A read-only table of files compiled into the program. Keys are looked up exactly; every read
// decompresses the whole value afresh, so nothing decoded stays in memory. Safe to read from any
// thread.
class EmbeddedFiles {
 public:
  // `entries` must be sorted by key; `script_hash` is the policy source form "'sha256-...'".
  EmbeddedFiles(std::span<const EmbeddedEntry> entries, std::string_view blob, std::string_view script_hash,
                std::vector<PageHashes> page_hashes);

  [[nodiscard]] const EmbeddedEntry* find(std::string_view key) const;

  // The decoded bytes of `key`; kNotFound when the table has no such key, kFailed when the stored
  // bytes do not decode to the recorded size.
  [[nodiscard]] Result<std::string> read(std::string_view key) const;

  [[nodiscard]] std::span<const EmbeddedEntry> entries() const { return entries_; }

  // The hash of the page's script, which every HTML page's policy admits.
  [[nodiscard]] std::string_view script_hash() const { return script_hash_; }

  // The script sources an HTML page gets: the global script hash, then the page's own.
  [[nodiscard]] std::vector<std::string_view> hashes_for(std::string_view key) const;

 private:
  std::span<const EmbeddedEntry> entries_;
  std::string_view blob_;
  std::string_view script_hash_;
  std::vector<PageHashes> page_hashes_;
};

// The built page (dist/), embedded at build time.
[[nodiscard]] const EmbeddedFiles& dist_files();

}  // namespace sedorin
