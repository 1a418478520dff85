/*
 * Serves files compiled into the program. find() binary-searches entries sorted by key, and read()
 * checks that the entry lies within the blob and brotli-decodes it afresh. hashes_for() gathers
 * the script hashes for a page's policy.
 */
#include "assets/embedded_files.hpp"

#include <algorithm>
#include <utility>

#include <brotli/decode.h>

namespace sedorin {

EmbeddedFiles::EmbeddedFiles(std::span<const EmbeddedEntry> entries, std::string_view blob,
                             std::string_view script_hash, std::vector<PageHashes> page_hashes)
    : entries_(entries), blob_(blob), script_hash_(script_hash), page_hashes_(std::move(page_hashes)) {}

const EmbeddedEntry* EmbeddedFiles::find(std::string_view key) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [](const EmbeddedEntry& entry, std::string_view k) { return entry.key < k; });
  // lower_bound gives the first key not below the wanted one, so only an equal key counts.
  if (it == entries_.end() || it->key != key) return nullptr;
  return &*it;
}

Result<std::string> EmbeddedFiles::read(std::string_view key) const {
  const EmbeddedEntry* entry = find(key);
  if (entry == nullptr) return make_error(ErrorCategory::kNotFound, "no embedded file " + std::string(key));
  // The range is checked without adding offset and stored_size, a sum that could overflow; a range
  // past the blob's end is kFailed.
  if (entry->offset > blob_.size() || entry->stored_size > blob_.size() - entry->offset) {
    return make_error(ErrorCategory::kFailed,
                      "embedded file " + std::string(key) + " lies outside the table");
  }
  std::string decoded(entry->decoded_size, '\0');
  std::size_t size = decoded.size();
  const auto result = BrotliDecoderDecompress(entry->stored_size,
                                              reinterpret_cast<const uint8_t*>(blob_.data() + entry->offset),
                                              &size, reinterpret_cast<uint8_t*>(decoded.data()));
  // The buffer holds exactly decoded_size bytes, so a stream that does not decode to that length
  // is refused as damaged.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != entry->decoded_size) {
    return make_error(ErrorCategory::kFailed, "embedded file " + std::string(key) + " does not decode");
  }
  return decoded;
}

std::vector<std::string_view> EmbeddedFiles::hashes_for(std::string_view key) const {
  // The global hash comes first, then the hashes of any page entry whose key matches.
  std::vector<std::string_view> hashes{script_hash_};
  for (const auto& page : page_hashes_) {
    if (page.key == key) hashes.insert(hashes.end(), page.hashes.begin(), page.hashes.end());
  }
  return hashes;
}

}  // namespace sedorin
