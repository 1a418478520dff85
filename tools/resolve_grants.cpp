// Build-time resolver: turns the grant list of a window (config/capabilities/*.json) and the permission
// catalogue (platform/acl/permissions/*.json) into the C++ tables that the call check and the scopes read.
// Resolving here, not at start-up, means the program carries only the outcome and reads no grant file.
//
// Usage: resolve_grants <output.cpp> <capability.json> <catalogue.json>...
// Any inconsistency (an unknown permission, a cycle of sets, a malformed entry) fails the build.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cpp_literal.hpp"

using sedorin::tools::cpp_literal;

namespace {

using nlohmann::json;

struct Entry {
  std::string key;
  std::string value;
  bool operator<(const Entry& other) const { return std::tie(key, value) < std::tie(other.key, other.value); }
  bool operator==(const Entry& other) const = default;
};

struct Permission {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
  std::vector<Entry> scope_allow;
  std::vector<Entry> scope_deny;
};

struct Group {
  std::map<std::string, Permission> permissions;
  std::map<std::string, std::vector<std::string>> sets;
};

struct CommandRow {
  std::string command;     // "plugin:<group>|<command>"
  std::string permission;  // the permission that granted it, "<group>:<identifier>"
  std::vector<Entry> allow;
  std::vector<Entry> deny;
  bool operator<(const CommandRow& other) const {
    return std::tie(command, permission) < std::tie(other.command, other.permission);
  }
};

struct GlobalScope {
  std::vector<Entry> allow;
  std::vector<Entry> deny;
};

[[noreturn]] void fail(const std::string& message) {
  throw std::runtime_error(message);
}

json read_json(const std::string& path) {
  std::ifstream in(path);
  if (!in) fail("cannot read " + path);
  try {
    return json::parse(in);
  } catch (const json::exception& e) {
    fail(path + ": " + e.what());
  }
}

std::vector<std::string> string_list(const json& value, const std::string& what) {
  std::vector<std::string> out;
  if (value.is_null()) return out;
  if (!value.is_array()) fail(what + " must be a list");
  for (const auto& item : value) {
    if (!item.is_string()) fail(what + " must hold texts");
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::vector<Entry> scope_entries(const json& value, const std::string& what) {
  std::vector<Entry> out;
  if (value.is_null()) return out;
  if (!value.is_array()) fail(what + " must be a list");
  for (const auto& item : value) {
    if (!item.is_object() || item.size() != 1 || !item.begin().value().is_string()) {
      fail(what + ": each scope entry is a record with one text key, e.g. {\"path\": \"...\"}");
    }
    out.push_back(Entry{item.begin().key(), item.begin().value().get<std::string>()});
  }
  return out;
}

std::string hyphenated(std::string name) {
  std::replace(name.begin(), name.end(), '_', '-');
  return name;
}

// "core:path" -> "path": the middle part of a command key is the group's name without "core:".
std::string plugin_name(const std::string& group) {
  return group.rfind("core:", 0) == 0 ? group.substr(5) : group;
}

void load_catalogue(const std::string& path, std::map<std::string, Group>& groups) {
  const json doc = read_json(path);
  for (const auto& g : doc.at("groups")) {
    const std::string name = g.at("name").get<std::string>();
    if (groups.count(name)) fail(path + ": group " + name + " defined twice");
    Group& group = groups[name];
    for (const auto& command : string_list(g.value("commands", json()), name + " commands")) {
      group.permissions["allow-" + hyphenated(command)] = Permission{{command}, {}, {}, {}};
      group.permissions["deny-" + hyphenated(command)] = Permission{{}, {command}, {}, {}};
    }
    for (const auto& p : g.value("permissions", json::array())) {
      const std::string id = p.at("identifier").get<std::string>();
      const std::string what = name + ":" + id;
      const json scope = p.value("scope", json::object());
      group.permissions[id] = Permission{string_list(p.value("allow", json()), what + " allow"),
                                         string_list(p.value("deny", json()), what + " deny"),
                                         scope_entries(scope.value("allow", json()), what + " scope allow"),
                                         scope_entries(scope.value("deny", json()), what + " scope deny")};
    }
    for (const auto& s : g.value("sets", json::array())) {
      const std::string id = s.at("identifier").get<std::string>();
      if (group.permissions.count(id)) fail(name + ":" + id + " is both a permission and a set");
      group.sets[id] = string_list(s.at("permissions"), name + ":" + id);
    }
  }
}

class Resolver {
 public:
  explicit Resolver(const std::map<std::string, Group>& groups) : groups_(groups) {}

  void grant(const std::string& full_name, const std::vector<Entry>& allow, const std::vector<Entry>& deny) {
    const auto colon = full_name.rfind(':');
    if (colon == std::string::npos) fail("permission " + full_name + " names no group");
    expand(full_name.substr(0, colon), full_name.substr(colon + 1), allow, deny);
  }

  std::vector<CommandRow> allowed() const { return sorted(allowed_); }
  std::vector<CommandRow> denied() const { return sorted(denied_); }
  const std::map<std::string, GlobalScope>& global() const { return global_; }

 private:
  void expand(const std::string& group_name, const std::string& id, const std::vector<Entry>& allow,
              const std::vector<Entry>& deny) {
    const std::string full = group_name + ":" + id;
    auto group = groups_.find(group_name);
    if (group == groups_.end()) fail("unknown permission group in " + full);
    if (auto set = group->second.sets.find(id); set != group->second.sets.end()) {
      if (!allow.empty() || !deny.empty()) fail("scope entries given to the set " + full);
      if (!expanding_.insert(full).second) fail("permission sets form a cycle at " + full);
      for (const auto& member : set->second) {
        if (member.find(':') != std::string::npos) {
          grant(member, {}, {});
        } else {
          expand(group_name, member, {}, {});
        }
      }
      expanding_.erase(full);
      return;
    }
    auto permission = group->second.permissions.find(id);
    if (permission == group->second.permissions.end()) fail("unknown permission " + full);
    emit(group_name, full, permission->second, allow, deny);
  }

  void emit(const std::string& group, const std::string& full, const Permission& p,
            const std::vector<Entry>& extra_allow, const std::vector<Entry>& extra_deny) {
    std::vector<Entry> allow = p.scope_allow;
    allow.insert(allow.end(), extra_allow.begin(), extra_allow.end());
    std::vector<Entry> deny = p.scope_deny;
    deny.insert(deny.end(), extra_deny.begin(), extra_deny.end());
    const std::string plugin = plugin_name(group);
    if (p.allow.empty() && p.deny.empty()) {
      GlobalScope& scope = global_[plugin];
      scope.allow.insert(scope.allow.end(), allow.begin(), allow.end());
      scope.deny.insert(scope.deny.end(), deny.begin(), deny.end());
      return;
    }
    for (const auto& command : p.allow) add(allowed_, CommandRow{key(plugin, command), full, allow, deny});
    for (const auto& command : p.deny) add(denied_, CommandRow{key(plugin, command), full, allow, deny});
  }

  static std::string key(const std::string& plugin, const std::string& command) {
    return "plugin:" + plugin + "|" + command;
  }

  // One row per command and granting permission; granting the same permission twice merges its entries.
  static void add(std::vector<CommandRow>& rows, CommandRow row) {
    for (auto& existing : rows) {
      if (existing.command == row.command && existing.permission == row.permission) {
        existing.allow.insert(existing.allow.end(), row.allow.begin(), row.allow.end());
        existing.deny.insert(existing.deny.end(), row.deny.begin(), row.deny.end());
        return;
      }
    }
    rows.push_back(std::move(row));
  }

  static std::vector<CommandRow> sorted(std::vector<CommandRow> rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  const std::map<std::string, Group>& groups_;
  std::set<std::string> expanding_;
  std::vector<CommandRow> allowed_;
  std::vector<CommandRow> denied_;
  std::map<std::string, GlobalScope> global_;
};

// A C++ string literal for any text, escaping with octal so no following character can join the escape.
class Writer {
 public:
  std::string entries(const std::vector<Entry>& list) {
    if (list.empty()) return "{}";
    const std::string name = "kScope" + std::to_string(count_++);
    arrays_ << "constexpr ScopeEntry " << name << "[] = {";
    for (const auto& e : list) arrays_ << "{" << cpp_literal(e.key) << ", " << cpp_literal(e.value) << "}, ";
    arrays_ << "};\n";
    return name;
  }
  std::string rows(const std::string& name, const std::vector<CommandRow>& list) {
    if (list.empty()) return "{}";
    std::ostringstream body;
    body << "constexpr CommandGrant " << name << "[] = {\n";
    for (const auto& r : list) {
      body << "    {" << cpp_literal(r.command) << ", " << cpp_literal(r.permission) << ", kWindows, kLocal, "
           << entries(r.allow) << ", " << entries(r.deny) << "},\n";
    }
    body << "};\n";
    tables_ << body.str();
    return name;
  }
  std::string arrays() const { return arrays_.str(); }
  std::string tables() const { return tables_.str(); }

 private:
  int count_ = 0;
  std::ostringstream arrays_;
  std::ostringstream tables_;
};

void write_output(const std::string& path, const std::string& capability_name,
                  const std::vector<std::string>& windows, bool local, const Resolver& resolver) {
  Writer w;
  const std::string allowed = w.rows("kAllowed", resolver.allowed());
  const std::string denied = w.rows("kDenied", resolver.denied());
  std::ostringstream global;
  for (const auto& [plugin, scope] : resolver.global()) {
    global << "    {" << cpp_literal(plugin) << ", " << w.entries(scope.allow) << ", "
           << w.entries(scope.deny) << "},\n";
  }

  std::ostringstream out;
  out << "// Generated by tools/resolve_grants from the grant list " << capability_name
      << " and the permission catalogue. Do not edit.\n"
      << "#include \"acl/grants.hpp\"\n\nnamespace sedorin {\nnamespace {\n\n"
      << "constexpr std::string_view kWindows[] = {";
  for (const auto& window : windows) out << cpp_literal(window) << ", ";
  out << "};\nconstexpr bool kLocal = " << (local ? "true" : "false") << ";\n\n"
      << w.arrays() << "\n"
      << w.tables() << "\n";
  const bool has_global = !resolver.global().empty();
  if (has_global) out << "constexpr PluginScope kGlobal[] = {\n" << global.str() << "};\n";
  out << "\n}  // namespace\n\n"
      << "const ResolvedGrants& built_in_grants() {\n"
      << "  static constexpr ResolvedGrants grants{" << allowed << ", " << denied << ", "
      << (has_global ? "kGlobal" : "{}") << "};\n"
      << "  return grants;\n}\n\n}  // namespace sedorin\n";

  std::ofstream file(path, std::ios::trunc);
  file << out.str();
  if (!file) fail("cannot write " + path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: resolve_grants <output.cpp> <capability.json> <catalogue.json>...\n";
    return 2;
  }
  try {
    std::map<std::string, Group> groups;
    for (int i = 3; i < argc; ++i) load_catalogue(argv[i], groups);

    const json capability = read_json(argv[2]);
    const std::vector<std::string> windows = string_list(capability.at("windows"), "windows");
    if (windows.empty()) fail("the grant list names no window");
    const bool local = capability.value("local", false);
    Resolver resolver(groups);
    for (const auto& granted : capability.at("permissions")) {
      if (granted.is_string()) {
        resolver.grant(granted.get<std::string>(), {}, {});
      } else if (granted.is_object()) {
        const std::string id = granted.at("identifier").get<std::string>();
        resolver.grant(id, scope_entries(granted.value("allow", json()), id + " allow"),
                       scope_entries(granted.value("deny", json()), id + " deny"));
      } else {
        fail("a grant is a permission name or a record with `identifier`");
      }
    }
    write_output(argv[1], capability.value("identifier", std::string("?")), windows, local, resolver);
  } catch (const std::exception& e) {
    std::cerr << "resolve_grants: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
