#include "grant_check.hpp"

#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "grants.hpp"

namespace sedorin {
namespace {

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
    if (commands.insert(std::string(row.command)).second) ++per_group[group_of(row.command)];
    EXPECT_TRUE(row.local) << row.command;
    ASSERT_EQ(row.windows.size(), 1u);
    EXPECT_EQ(row.windows[0], "main");
  }
  EXPECT_EQ(commands.size(), 106u);
  EXPECT_TRUE(grants.denied.empty());
  const std::map<std::string, int> expected{{"app", 8},     {"event", 4},     {"image", 5}, {"menu", 22},
                                            {"path", 8},    {"resources", 1}, {"tray", 12}, {"webview", 4},
                                            {"window", 28}, {"dialog", 3},    {"fs", 4},    {"opener", 3},
                                            {"sql", 4}};
  EXPECT_EQ(per_group, expected);
}

TEST(Grants, ScopesComeFromTheGrantList) {
  const ResolvedGrants& grants = built_in_grants();
  using Values = std::vector<std::string_view>;
  EXPECT_EQ(grants.allowed_values("fs", "path", "plugin:fs|write_file"), Values{"$APPDATA/seating.db"});
  EXPECT_EQ(grants.allowed_values("opener", "url", "plugin:opener|open_url"),
            (Values{"mailto:*", "tel:*", "http://*", "https://*"}));
  EXPECT_EQ(grants.allowed_values("opener", "path", "plugin:opener|open_path"),
            (Values{"**/*.xlsx", "**/*.db"}));
  // The path entries belong to open_path's own grant, not to the opener as a whole.
  EXPECT_TRUE(grants.allowed_values("opener", "path", "plugin:opener|reveal_item_in_dir").empty());
  EXPECT_TRUE(grants.denied_values("fs", "path", "plugin:fs|read_file").empty());
}

TEST(GrantCheck, AllowsOnlyGrantedCommandsFromLocalContentOfMain) {
  struct Case {
    const char* command;
    const char* window;
    bool local;
    bool allowed;
  };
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
  EXPECT_EQ(router.handle(request).status, 403);
  EXPECT_EQ(reached, 0);

  request.command = "plugin:fs|open";  // granted with write_file, but this program does not offer it
  const IpcResponse unsupported = router.handle(request);
  EXPECT_EQ(unsupported.status, 501);
  EXPECT_NE(unsupported.body.find("not supported"), std::string::npos);
}

}  // namespace
}  // namespace sedorin
