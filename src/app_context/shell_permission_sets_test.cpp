/*
 * Checks the shell's permission catalogue against figures written out by hand and against the
 * naming rule. One test pins the module keys, permission counts and default set sizes, the next
 * rebuilds each identifier from the command it governs, and the last covers lookups by module and
 * the order of entries. Each test makes its own catalogue, so they share no state and can run in
 * any order.
 */
#include "src/app_context/shell_permission_sets.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tarnwick::app_context {
namespace {

namespace ws = platform::window_shell;

// A command adds two permissions, so the 44 of core:menu stand for 22 commands, all in its default
// set, while the 156 of core:window stand for 78, of which 28 are. A new command therefore raises
// its module's row by two.
TEST(ShellPermissionSets, ModulesTheirPermissionsAndDefaultSets) {
  const ws::PermissionCatalogue catalogue = shell_permission_catalogue();
  struct Row {
    const char* key;
    std::size_t permissions;
    // Counts members, not commands: the nine of "core" are other modules' default sets, which is
    // why it can have defaults with no permissions of its own.
    std::size_t defaults;
  };
  // In the catalogue's key order.
  const Row rows[] = {
      {"autostart", 6, 3},      {"core", 0, 9},           {"core:app", 30, 8},
      {"core:event", 8, 4},     {"core:image", 10, 5},    {"core:menu", 44, 22},
      {"core:path", 16, 8},     {"core:resources", 2, 1}, {"core:tray", 24, 12},
      {"core:webview", 36, 4},  {"core:window", 156, 28}, {"global-shortcut", 10, 0},
      {"notification", 32, 16}, {"positioner", 6, 3},     {"updater", 8, 4},
  };
  // The loop steps one iterator through the catalogue beside the rows, so a different size must
  // end the test here, before that iterator can pass the end.
  ASSERT_EQ(catalogue.modules().size(), std::size(rows));
  auto module = catalogue.modules().begin();
  std::size_t first_ten = 0;
  for (std::size_t i = 0; i < std::size(rows); ++i, ++module) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.key);
    EXPECT_EQ(module->first, row.key);
    const ws::ModuleEntry& entry = module->second;
    EXPECT_EQ(entry.permissions.size(), row.permissions);
    if (i < 10) first_ten += entry.permissions.size();
    // Stops the test when the set is absent, since the lines below dereference it.
    ASSERT_TRUE(entry.default_set);
    EXPECT_EQ(entry.default_set->identifier, "default");
    EXPECT_EQ(entry.default_set->description, "");
    EXPECT_EQ(entry.default_set->members.size(), row.defaults);
    EXPECT_TRUE(entry.named_sets.empty());
  }
  // The rows from autostart to core:webview: 6 + 0 + 30 + 8 + 10 + 44 + 16 + 2 + 24 + 36 = 176. A
  // change to one of those rows changes this sum too.
  EXPECT_EQ(first_ten, 176u);
}

// Every module's permissions follow from its commands: "allow-X′" allows X alone and
// "deny-X′" denies it alone, nothing else, and every allow sorts before every deny. A
// default set names allow permissions of its own module, except the umbrella module's,
// which names the other modules' default sets.
TEST(ShellPermissionSets, TheNamingRuleHoldsInEveryModule) {
  const ws::PermissionCatalogue catalogue = shell_permission_catalogue();
  for (const auto& [key, entry] : catalogue.modules()) {
    SCOPED_TRACE(key);
    bool denies_begun = false;
    for (const auto& [identifier, permission] : entry.permissions) {
      EXPECT_EQ(permission.identifier, identifier);
      const bool allow = identifier.starts_with("allow-");
      // Past this point an identifier that is not an allow is taken to be a deny, so a third kind
      // must stop the test here.
      ASSERT_TRUE(allow || identifier.starts_with("deny-")) << identifier;
      EXPECT_FALSE(allow && denies_begun) << identifier << " after a deny";
      denies_begun = denies_begun || !allow;
      // Picks the list that must hold the command and the one that must stay empty, so one body
      // checks both kinds.
      const auto& commands = allow ? permission.commands_allowed : permission.commands_denied;
      const auto& other = allow ? permission.commands_denied : permission.commands_allowed;
      ASSERT_EQ(commands.size(), 1u) << identifier;
      EXPECT_TRUE(other.empty()) << identifier;
      // Goes from command to identifier because the way back is ambiguous: a "-" in the identifier
      // does not show whether the command had "_" there.
      EXPECT_EQ(permission_identifier(allow ? "allow" : "deny", commands[0]), identifier);
      // Its counterpart exists.
      EXPECT_NE(
          catalogue.permission(key, permission_identifier(allow ? "deny" : "allow", commands[0])),
          nullptr)
          << identifier;
    }
    for (const std::string& member : entry.default_set->members) {
      if (key == "core") {
        // The umbrella's members are full references with their module in front, whereas other
        // default sets hold bare identifiers that are looked up in their own module.
        const auto split = ws::split_reference(member);
        ASSERT_TRUE(split) << member;
        // A member naming "core" could lead back to the set being expanded, which the grant
        // resolver refuses as a cycle.
        EXPECT_NE(split->module, "core") << member;
        EXPECT_NE(catalogue.set(split->module, split->identifier), nullptr) << member;
      } else {
        EXPECT_TRUE(member.starts_with("allow-")) << member;
        EXPECT_NE(catalogue.permission(key, member), nullptr) << member;
      }
    }
  }
}

TEST(ShellPermissionSets, IdentifiersAreUniqueOnlyWithinTheirModule) {
  const ws::PermissionCatalogue catalogue = shell_permission_catalogue();
  for (const char* module : {"core:image", "core:menu", "core:tray"}) {
    const ws::Permission* allow_new = catalogue.permission(module, "allow-new");
    ASSERT_NE(allow_new, nullptr) << module;
    EXPECT_EQ(allow_new->commands_allowed, std::vector<std::string>{"new"});
    EXPECT_TRUE(allow_new->commands_denied.empty());
  }
  // Three distinct permissions, one per module.
  EXPECT_NE(catalogue.permission("core:image", "allow-new"),
            catalogue.permission("core:menu", "allow-new"));

  // Every underscore becomes a hyphen.
  const ws::Permission* deny =
      catalogue.permission("core:menu", "deny-set-as-windows-menu-for-nsapp");
  ASSERT_NE(deny, nullptr);
  EXPECT_EQ(deny->commands_denied, std::vector<std::string>{"set_as_windows_menu_for_nsapp"});
  EXPECT_EQ(permission_identifier("allow", "set_visible_on_all_workspaces"),
            "allow-set-visible-on-all-workspaces");

  // A map iterates in byte order, a set in its own order.
  const ws::ModuleEntry* app = catalogue.module("core:app");
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(app->permissions.begin()->first, "allow-app-hide");
  const auto& members = app->default_set->members;
  // Guards the three indexed reads below.
  ASSERT_GE(members.size(), 3u);
  EXPECT_EQ(members[0], "allow-version");
  EXPECT_EQ(members[1], "allow-name");
  EXPECT_EQ(members[2], "allow-window-shell-version");
  // Ties the shared constant to the naming rule: its underscores turned to hyphens must give
  // "window-shell-version".
  EXPECT_EQ(catalogue.permission("core:app", members[2])->commands_allowed,
            std::vector<std::string>{std::string(ws::kShellVersionCommand)});
}

}  // namespace
}  // namespace tarnwick::app_context
