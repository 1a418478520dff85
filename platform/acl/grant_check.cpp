#include "acl/grant_check.hpp"

#include "acl/glob.hpp"

namespace sedorin {

namespace {

bool matches(const CommandGrant& row, std::string_view window_label, bool local_content) {
  // Grants name local content only; remote content would need address patterns, which no grant of
  // this program gives, so it is never admitted.
  if (!row.local || !local_content) return false;
  for (std::string_view pattern : row.windows) {
    if (glob_match(pattern, window_label)) return true;
  }
  return false;
}

bool any_match(std::span<const CommandGrant> table, std::string_view window_label, std::string_view command,
               bool local_content) {
  for (const auto& row : ResolvedGrants::rows(table, command)) {
    if (matches(row, window_label, local_content)) return true;
  }
  return false;
}

}  // namespace

GrantCheck::GrantCheck() : GrantCheck(built_in_grants()) {}

GrantCheck::GrantCheck(const ResolvedGrants& grants) : grants_(grants) {}

bool GrantCheck::allows(std::string_view window_label, std::string_view command, bool local_content) const {
  if (any_match(grants_.denied, window_label, command, local_content)) return false;
  return any_match(grants_.allowed, window_label, command, local_content);
}

}  // namespace sedorin
