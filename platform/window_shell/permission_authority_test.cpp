/*
 * Checks the decision whether a page may run a command, and what it rests on: window patterns, the
 * splitting of references and the catalogue lookups. The decision tests build a grant table in
 * memory, ask resolve with a pair of labels and compare the admitting entries by address, so that
 * an entry is told from its neighbours under the same key. The pattern and catalogue tests need no
 * authority at all.
 */
#include "platform/window_shell/permission_authority.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace tarnwick::platform::window_shell {
namespace {

// For patterns the tests themselves write and expect to be valid. The dereference relies on
// support::fatal not returning, since a failed parse holds no pattern.
WindowPattern pattern_of(std::string_view text) {
  auto parsed = WindowPattern::parse(text);
  if (!parsed) support::fatal(parsed.error());
  return *parsed;
}

// An entry without web view patterns admits through the window label alone, because an empty list
// matches nothing; the same holds the other way round.
CapabilityEntry entry_for(std::vector<std::string_view> windows,
                          std::vector<std::string_view> webviews = {}) {
  CapabilityEntry entry;
  for (auto window : windows) entry.windows.push_back(pattern_of(window));
  for (auto webview : webviews) entry.webviews.push_back(pattern_of(webview));
  return entry;
}

// A small table that has each kind of grant the decision tells apart.
PermissionAuthority small_authority() {
  CommandGrantTable grants;
  grants.allowed["plugin:event|listen"] = {entry_for({"main", "hud"})};
  grants.allowed["plugin:window|close"] = {entry_for({"settings"})};
  // Two entries under one key: "spike-hud-a11y" fails "hud" and matches "spike-*", so only the
  // entry at index 1 is returned for it.
  grants.allowed["plugin:window|title"] = {entry_for({"hud"}), entry_for({"spike-*"})};
  grants.allowed["plugin:window|internal_toggle_maximize"] = {entry_for({"hud"})};
  // No window pattern at all: window "other" gets in only because its web view is "panel".
  grants.allowed["plugin:webview|print"] = {entry_for({}, {"panel"})};
  // Its pattern names no window: a denial holds whatever the window.
  grants.denied["plugin:window|internal_toggle_maximize"] = {entry_for({"nowhere"})};
  // The empty braces are the catalogue, which resolve does not consult: the grant table alone
  // decides.
  return PermissionAuthority({}, std::move(grants));
}

TEST(PermissionAuthorityTest, DecidesEachCallByTheLabelItsTokenCarries) {
  // Must outlive every decision below, since an admitted call yields pointers into this object's
  // own table.
  const PermissionAuthority authority = small_authority();
  struct Case {
    const char* why;
    std::string_view command;
    std::string_view window;
    std::string_view webview;
    bool local;
    // The index of each admitting entry in the key's list; none for a refusal.
    std::optional<std::vector<std::size_t>> admitted;
  };
  // An engaged optional with an empty list means admitted without any entry. The {} at the end of
  // a case is the empty optional instead, which means refused.
  const std::vector<std::size_t> none_needed;
  const Case cases[] = {
      {"a granted window", "plugin:event|listen", "main", "main", true,
       std::vector<std::size_t>{0}},
      {"a label in another letter case", "plugin:event|listen", "Main", "Main", true, {}},
      {"a trailing blank in the name", "plugin:event|listen ", "main", "main", true, {}},
      {"another letter case in the name", "plugin:event|Listen", "main", "main", true, {}},
      // Only "plugin:" makes a shell command: this name is an application command, which
      // needs no grant and which no command body answers to.
      {"another letter case in the prefix", "Plugin:event|listen", "main", "main", true,
       none_needed},
      {"a window the grant does not name", "plugin:window|close", "hud", "hud", true, {}},
      {"a wildcard pattern of the second entry", "plugin:window|title", "spike-hud-a11y",
       "spike-hud-a11y", true, std::vector<std::size_t>{1}},
      {"a pattern matches the whole label only", "plugin:window|title", "hud2", "hud2", true, {}},
      {"denied beats allowed, whatever the patterns",
       "plugin:window|internal_toggle_maximize",
       "hud",
       "hud",
       true,
       {}},
      {"a command no grant names", "plugin:window|set_title", "hud", "hud", true, {}},
      {"a web view pattern admits before the window", "plugin:webview|print", "other", "panel",
       true, std::vector<std::size_t>{0}},
      {"an application command of a local page needs no grant", "get_snapshot", "anything",
       "anything", true, none_needed},
      {"an application command of a page from elsewhere finds none",
       "get_snapshot",
       "main",
       "main",
       false,
       {}},
      {"every entry admits local pages only", "plugin:event|listen", "main", "main", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const auto decision = authority.resolve(c.command, {c.window, c.webview, c.local});
    if (!c.admitted) {
      ASSERT_FALSE(decision);
      // The name comes back exactly as it was sent, trailing blank and letter case included.
      EXPECT_EQ(decision.error(), "Command " + std::string(c.command) + " not allowed by ACL");
      continue;
    }
    ASSERT_TRUE(decision) << decision.error();
    // An application command has no key in the table, so this is the end iterator for it. Its list
    // of indexes is empty, so the loop below never dereferences it.
    const auto& entries = authority.grants().allowed.find(c.command);
    std::vector<const CapabilityEntry*> expected;
    for (std::size_t index : *c.admitted) {
      expected.push_back(&entries->second[index]);
    }
    // Compares pointers, and in list order: an equal copy of an entry would not do.
    EXPECT_EQ(*decision, expected);
  }
}

TEST(PermissionAuthorityTest, WithoutGrantsOnlyApplicationCommandsRun) {
  const PermissionAuthority empty;
  EXPECT_TRUE(empty.resolve("get_snapshot", {"main", "main", true}));
  EXPECT_EQ(empty.resolve("plugin:event|listen", {"main", "main", true}).error(),
            "Command plugin:event|listen not allowed by ACL");

  // With permissions for the application's own commands, those go through the table too.
  CommandGrantTable grants;
  // The flag closes the shortcut for local pages, so get_snapshot now needs an entry: "main"
  // matches one, "hud" does not, and cancel_drop has no key at all.
  grants.has_application_manifest = true;
  grants.allowed["get_snapshot"] = {entry_for({"main"})};
  const PermissionAuthority declared({}, std::move(grants));
  EXPECT_TRUE(declared.resolve("get_snapshot", {"main", "main", true}));
  EXPECT_FALSE(declared.resolve("get_snapshot", {"hud", "hud", true}));
  EXPECT_FALSE(declared.resolve("cancel_drop", {"main", "main", true}));
}

TEST(PermissionAuthorityTest, WindowPatternsAreWholeLabelGlobs) {
  struct Case {
    const char* pattern;
    const char* label;
    bool matches;
  };
  const Case cases[] = {
      {"settings", "settings", true},
      {"settings", "Settings", false},   // case-sensitive
      {"settings", "settings ", false},  // whole label
      {"spike-*", "spike-hud-a11y", true},
      {"h?d", "hud", true},
      {"[gh]ud", "hud", true},
      {"[!h]ud", "hud", false},
      {"[]]x", "]x", true},  // a "]" first in a class belongs to it
      {"a\\[", "a[", true},  // an escaped bracket opens no class
  };
  for (const Case& c : cases) {
    auto pattern = WindowPattern::parse(c.pattern);
    ASSERT_TRUE(pattern) << c.pattern;
    EXPECT_EQ(pattern->matches(c.label), c.matches) << c.pattern << " against " << c.label;
  }
  // The explicit length of 5 keeps the zero byte and the "x" in the view. A comparison that
  // stopped at the zero byte would wrongly see "hud".
  EXPECT_FALSE(pattern_of("hud").matches(std::string_view("hud\0x", 5)));
  // A class never closed would otherwise stand for a literal bracket.
  for (const char* broken : {"[", "set[tings", "[!]"}) {
    EXPECT_FALSE(WindowPattern::parse(broken)) << broken;
  }
}

TEST(PermissionAuthorityTest, CatalogueLookups) {
  EXPECT_EQ(split_reference("core:path:default"), (PermissionReference{"core:path", "default"}));
  EXPECT_EQ(split_reference("core:default"), (PermissionReference{"core", "default"}));
  EXPECT_EQ(split_reference("allow-new"), std::nullopt);

  PermissionCatalogue catalogue;
  ModuleEntry image;
  image.permissions["allow-new"] = Permission{"allow-new", {"new"}, {}};
  image.default_set = PermissionSet{"default", "", {"allow-new"}};
  ASSERT_TRUE(catalogue.add("core:image", image));
  // The second add under the same key is refused, and the count of 1 below shows that the empty
  // entry did not replace the first.
  EXPECT_FALSE(catalogue.add("core:image", ModuleEntry{}));
  EXPECT_EQ(catalogue.module("core:image")->permissions.size(), 1u);

  EXPECT_EQ(catalogue.permission("core:image", "allow-new")->commands_allowed,
            std::vector<std::string>{"new"});
  EXPECT_EQ(catalogue.permission("core:menu", "allow-new"), nullptr);
  EXPECT_EQ(catalogue.permission("core:image", "deny-new"), nullptr);
  EXPECT_EQ(catalogue.set("core:image", "default")->members, std::vector<std::string>{"allow-new"});
  // A permission's identifier is no set name: the two kinds are looked up apart, even within one
  // module.
  EXPECT_EQ(catalogue.set("core:image", "allow-new"), nullptr);
}

}  // namespace
}  // namespace tarnwick::platform::window_shell
