#pragma once

#include <span>
#include <string_view>
#include <vector>

namespace sedorin {

// One scope entry of a grant: `key` is "path" or "url", `value` a pattern.
struct ScopeEntry {
  std::string_view key;
  std::string_view value;
};

// One row of the allowed (or denied) command table: a command reached through one permission.
struct CommandGrant {
  std::string_view command;                   // "plugin:<group>|<command>"
  std::string_view permission;                // the granting permission, "<group>:<identifier>"
  std::span<const std::string_view> windows;  // window label patterns
  bool local = true;                          // granted to our own local content only
  std::span<const ScopeEntry> allow;          // the command's own scope entries
  std::span<const ScopeEntry> deny;
};

// Scope entries that apply to every command of a plugin.
struct PluginScope {
  std::string_view plugin;  // "fs", "opener"
  std::span<const ScopeEntry> allow;
  std::span<const ScopeEntry> deny;
};

// The grants of the window "main", resolved when the program is built. Read-only, so any thread may
// read them without a lock.
struct ResolvedGrants {
  std::span<const CommandGrant> allowed;  // sorted by command
  std::span<const CommandGrant> denied;   // sorted by command
  std::span<const PluginScope> global;

  // The rows for `command` in `table` (sorted), possibly none.
  [[nodiscard]] static std::span<const CommandGrant> rows(std::span<const CommandGrant> table,
                                                          std::string_view command);

  // The values of the allowed entries named `key` that apply to `command` of `plugin`: the plugin's
  // global entries plus those of every permission that granted the command.
  [[nodiscard]] std::vector<std::string_view> allowed_values(std::string_view plugin, std::string_view key,
                                                             std::string_view command) const;
  // The same for denied entries.
  [[nodiscard]] std::vector<std::string_view> denied_values(std::string_view plugin, std::string_view key,
                                                            std::string_view command) const;
};

// The grants compiled into this program from config/capabilities/main.json.
[[nodiscard]] const ResolvedGrants& built_in_grants();

}  // namespace sedorin
