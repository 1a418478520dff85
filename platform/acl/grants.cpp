/*
 * Looks up grant rows and collects scope values from the compiled tables. Each lookup is a binary
 * search on the command string, so both tables must stay sorted by command.
 */
#include "acl/grants.hpp"

#include <algorithm>

namespace sedorin {

std::span<const CommandGrant> ResolvedGrants::rows(std::span<const CommandGrant> table,
                                                   std::string_view command) {
  // lower_bound and upper_bound together bound the equal range of rows for the command; a command
  // with no row yields an empty span.
  auto first = std::lower_bound(table.begin(), table.end(), command,
                                [](const CommandGrant& row, std::string_view c) { return row.command < c; });
  auto last = std::upper_bound(first, table.end(), command,
                               [](std::string_view c, const CommandGrant& row) { return c < row.command; });
  return {first, last};
}

namespace {

// Global entries of the plugin come before the entries of the command's rows. `allowed` picks each
// source's allow list or its deny list, and `key` keeps only the matching entries.
std::vector<std::string_view> collect(const ResolvedGrants& grants, std::span<const CommandGrant> table,
                                      bool allowed, std::string_view plugin, std::string_view key,
                                      std::string_view command) {
  std::vector<std::string_view> out;
  auto take = [&](std::span<const ScopeEntry> entries) {
    for (const auto& e : entries) {
      if (e.key == key) out.push_back(e.value);
    }
  };
  for (const auto& scope : grants.global) {
    if (scope.plugin == plugin) take(allowed ? scope.allow : scope.deny);
  }
  // The table passed in is the same one for allowed and denied values; only the chosen list
  // changes.
  for (const auto& row : ResolvedGrants::rows(table, command)) take(allowed ? row.allow : row.deny);
  return out;
}

}  // namespace

std::vector<std::string_view> ResolvedGrants::allowed_values(std::string_view plugin, std::string_view key,
                                                             std::string_view command) const {
  return collect(*this, allowed, true, plugin, key, command);
}

std::vector<std::string_view> ResolvedGrants::denied_values(std::string_view plugin, std::string_view key,
                                                            std::string_view command) const {
  // Entries that a permission denies for a command live on its allowed row, like its allowed entries.
  return collect(*this, allowed, false, plugin, key, command);
}

}  // namespace sedorin
