/*
 * Checks the grants compiled into the program and the call check built on them. The table tests
 * pin the exact granted commands, per-command scope values and window labels. The GrantCheck tests
 * feed near-miss keys, other windows and remote callers. The last test puts the check in front of
 * a Router: a refused command never runs its handler, and a granted command with no handler is
 * answered as unsupported.
 */
#include "acl/grant_check.hpp"

#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "acl/grants.hpp"

namespace sedorin {
namespace {

// Takes the text between the first ':' and the first '|'. For "plugin:fs|read_file", colon is 6
// and bar is 9, so substr(7, 2) yields "fs".
std::string group_of(std::string_view command) {
  const auto colon = command.find(':');
  const auto bar = command.find('|');
  return std::string(command.substr(colon + 1, bar - colon - 1));
}

TEST(Grants, TheAllowedTableHoldsTheGrantedCommandsOfEachGroup) {
  const ResolvedGrants& grants = built_in_grants();
  std::set<std::string> commands;
  std::map<std::string, int> per_group;
  for (const auto& row : grants.allowed) {
    // A command can stand on several rows, one for each permission that grants it, so each group
    // counts a command only when the set first takes it in.
    if (commands.insert(std::string(row.command)).second) ++per_group[group_of(row.command)];
    EXPECT_TRUE(row.local) << row.command;
    ASSERT_EQ(row.windows.size(), 1u);
    EXPECT_EQ(row.windows[0], "main");
  }
  // The expected per-group counts below add up to this same total: 8+4+5+22+8+1+12+4+28+3+4+3+4 =
  // 106.
  EXPECT_EQ(commands.size(), 106u);
  EXPECT_TRUE(grants.denied.empty());
  const std::map<std::string, int> expected{{"app", 8},     {"event", 4},     {"image", 5}, {"menu", 22},
                                            {"path", 8},    {"resources", 1}, {"tray", 12}, {"webview", 4},
                                            {"window", 28}, {"dialog", 3},    {"fs", 4},    {"opener", 3},
                                            {"sql", 4}};
  EXPECT_EQ(per_group, expected);
}

TEST(Grants, TheAllowedTableNamesExactlyTheseCommands) {
  // The core groups give their default sets (the window group: queries and the maximise toggle only);
  // the plugins give what the page calls, plus the rest of their default sets.
  const std::map<std::string, std::string> expected{
      {"app",
       "bundle_type identifier name register_listener remove_listener shell_version "
       "supports_multiple_windows "
       "version"},
      {"event", "emit emit_to listen unlisten"},
      {"image", "from_bytes from_path new rgba size"},
      {"menu",
       "append create_default get insert is_checked is_enabled items new popup prepend remove remove_at "
       "set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
       "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text"},
      {"path", "basename dirname extname is_absolute join normalize resolve resolve_directory"},
      {"resources", "close"},
      {"tray",
       "get_by_id new remove_by_id set_icon set_icon_as_template set_icon_with_as_template set_menu "
       "set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible"},
      {"webview", "get_all_webviews internal_toggle_devtools webview_position webview_size"},
      {"window",
       "activity_name available_monitors current_monitor cursor_position get_all_windows inner_position "
       "inner_size internal_toggle_maximize is_always_on_top is_closable is_decorated is_enabled is_focused "
       "is_fullscreen is_maximizable is_maximized is_minimizable is_minimized is_resizable is_visible "
       "monitor_from_point outer_position outer_size primary_monitor scale_factor scene_identifier theme "
       "title"},
      {"dialog", "message open save"},
      {"fs", "open read_file write write_file"},
      {"opener", "open_path open_url reveal_item_in_dir"},
      {"sql", "close execute load select"},
  };
  std::map<std::string, std::set<std::string>> actual;
  for (const auto& row : built_in_grants().allowed) {
    // Drops "plugin:<group>|" to leave the bare command name, which the per-group set collects
    // without duplicates.
    const std::string_view command = row.command.substr(row.command.find('|') + 1);
    actual[group_of(row.command)].insert(std::string(command));
  }
  std::map<std::string, std::string> listed;
  // Each std::set iterates in sorted order, so every expected string must list its commands
  // alphabetically, separated by single spaces.
  for (const auto& [group, commands] : actual) {
    for (const auto& command : commands) listed[group] += (listed[group].empty() ? "" : " ") + command;
  }
  EXPECT_EQ(listed, expected);
}

TEST(Grants, ScopesComeFromTheGrantList) {
  const ResolvedGrants& grants = built_in_grants();
  using Values = std::vector<std::string_view>;
  // The order of these values is the order of the global entries first, then the entries of each
  // row for the command.
  EXPECT_EQ(grants.allowed_values("fs", "path", "plugin:fs|write_file"),
            (Values{"$APPDATA/seating.db", "$APPDATA/.seating.db.restore"}));
  EXPECT_EQ(grants.allowed_values("opener", "url", "plugin:opener|open_url"),
            (Values{"mailto:*", "tel:*", "http://*", "https://*"}));
  EXPECT_EQ(grants.allowed_values("opener", "path", "plugin:opener|open_path"),
            (Values{"**/*.xlsx", "**/*.db"}));
  // The path entries belong to open_path's own grant, not to the opener as a whole.
  EXPECT_TRUE(grants.allowed_values("opener", "path", "plugin:opener|reveal_item_in_dir").empty());
  // denied_values also reads the allowed table's rows, taking their deny lists, so an empty result
  // means no deny entry applies to read_file.
  EXPECT_TRUE(grants.denied_values("fs", "path", "plugin:fs|read_file").empty());
}

TEST(GrantCheck, AllowsOnlyGrantedCommandsFromLocalContentOfMain) {
  struct Case {
    const char* command;
    const char* window;
    bool local;
    bool allowed;
  };
  // Lookups compare keys exactly. A trailing space, an upper-case group or an empty command finds
  // no row, and no row means refusal.
  const Case cases[] = {
      {"plugin:sql|execute", "main", true, true},
      {"plugin:sql|load", "main", true, true},
      {"plugin:fs|read_file", "main", true, true},
      {"plugin:fs|write_file", "main", true, true},
      {"plugin:dialog|message", "main", true, true},
      {"plugin:opener|open_path", "main", true, true},
      {"plugin:window|title", "main", true, true},
      {"plugin:app|shell_version", "main", true, true},
      {"plugin:fs|read_dir", "main", true, false},  // in the catalogue, not granted
      {"plugin:fs|remove", "main", true, false},
      {"plugin:window|set_title", "main", true, false},  // window grants are queries only
      {"plugin:window|close", "main", true, false},
      {"plugin:nope|x", "main", true, false},        // no such group
      {"plugin:sql|execute", "main", false, false},  // remote content
      {"plugin:sql|execute", "other", true, false},  // another window
      {"plugin:sql|execute ", "main", true, false},  // near misses of a granted key
      {"plugin:SQL|execute", "main", true, false},
      {"plugin:sql|", "main", true, false},
      {"", "main", true, false},
  };
  // The default constructor checks against built_in_grants(), the same table the tests above
  // inspect.
  const GrantCheck check;
  for (const auto& c : cases) {
    EXPECT_EQ(check.allows(c.window, c.command, c.local), c.allowed)
        << c.command << " from " << c.window << (c.local ? " (local)" : " (remote)");
  }
}

TEST(GrantCheck, RefusedCommandsNeverReachAHandlerAndGrantedOnesWithoutOneAreUnsupported) {
  Router router(std::make_shared<GrantCheck>());
  int reached = 0;
  router.add("plugin:fs|read_dir", [&](const IpcRequest&) -> Result<IpcResponse> {
    ++reached;
    return IpcResponse::text("listing");
  });
  IpcRequest request;
  request.local_content = true;
  request.command = "plugin:fs|read_dir";
  // The check refuses read_dir before routing, so the router answers 403 and the handler's counter
  // stays at zero.
  EXPECT_EQ(router.handle(request).status, 403);
  EXPECT_EQ(reached, 0);

  request.command = "plugin:fs|open";  // granted with write_file, but this program does not offer it
  const IpcResponse unsupported = router.handle(request);
  // open passes the grant check, but no handler is registered for it, so the router answers 501
  // with a "not supported" body.
  EXPECT_EQ(unsupported.status, 501);
  EXPECT_NE(unsupported.body.find("not supported"), std::string::npos);
}

}  // namespace
}  // namespace sedorin
