/*
 * Checks the path from capabilities to decisions at three levels: the whole grant table of the
 * program, the keys a single reference expands to, and the authority's answer for a given command
 * and window label. Expected keys and labels are spelled out here, so a change to a default set or
 * a capability shows up as a failure and must be made in both places. Two further concerns are the
 * references and labels that must be refused, and sets that contain themselves.
 */
#include "src/app_context/window_capabilities.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "src/app_context/shell_permission_sets.hpp"

namespace tarnwick::app_context {
namespace {

namespace ws = platform::window_shell;

// The labels stand in the order the capabilities list them, because they are compared with the
// table's entries element by element.
const std::vector<std::string> kApplicationWindows = {"about",  "history",    "hud",      "main",
                                                      "manage", "onboarding", "settings", "toast"};
const std::vector<std::string> kExperimentWindows = {"spike-hud-a11y"};
const std::vector<std::string> kClosingWindows = {"about", "history", "onboarding", "settings"};

// Every key the windows may call, module by module, written out rather than derived.
std::vector<std::string> granted_keys() {
  // The module names are those used in command keys, without "core:". The rows hold 8 + 4 + 5 + 22
  // + 8 + 1 + 12 + 4 + 29 = 93 commands; the window row has the 28 of its default set and "close",
  // which a separate capability grants.
  const std::pair<const char*, std::vector<std::string>> modules[] = {
      {"app",
       {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
        "supports_multiple_windows", "version", std::string(ws::kShellVersionCommand)}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"}},
      {"path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"}},
      {"resources", {"close"}},
      {"tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
        "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
        "set_title", "set_tooltip", "set_visible"}},
      {"webview",
       {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window",
       {"activity_name",
        "available_monitors",
        "close",
        "current_monitor",
        "cursor_position",
        "get_all_windows",
        "inner_position",
        "inner_size",
        "internal_toggle_maximize",
        "is_always_on_top",
        "is_closable",
        "is_decorated",
        "is_enabled",
        "is_focused",
        "is_fullscreen",
        "is_maximizable",
        "is_maximized",
        "is_minimizable",
        "is_minimized",
        "is_resizable",
        "is_visible",
        "monitor_from_point",
        "outer_position",
        "outer_size",
        "primary_monitor",
        "scale_factor",
        "scene_identifier",
        "theme",
        "title"}},
  };
  std::vector<std::string> keys;
  for (const auto& [module, commands] : modules) {
    for (const std::string& command : commands) {
      keys.push_back("plugin:" + std::string(module) + "|" + command);
    }
  }
  // The table hands out its keys in sorted order, so this list must be sorted too before the two
  // can be compared as vectors. The rows alone would not do: "window" and "webview" sort by whole
  // key, and the shell-version command is simply put last in its row.
  std::sort(keys.begin(), keys.end());
  return keys;
}

// Reads back the text of the parsed patterns, so entries can be compared with plain label lists.
std::vector<std::string> labels_of(const ws::CapabilityEntry& entry) {
  std::vector<std::string> labels;
  for (const auto& pattern : entry.windows) labels.push_back(pattern.text());
  return labels;
}

// Builds the authority from the program's own catalogue and capabilities, not from a fixture, and
// reports the resolver's message if that fails.
std::shared_ptr<const ws::PermissionAuthority> program_authority() {
  auto authority = build_permission_authority();
  if (!authority) support::fatal(authority.error());
  return *authority;
}

TEST(WindowCapabilities, TheGrantTableResolvedFromTheCapabilities) {
  const auto authority = program_authority();
  const ws::CommandGrantTable& table = authority->grants();

  std::vector<std::string> keys;
  for (const auto& [key, entries] : table.allowed) keys.push_back(key);
  // The umbrella set gives 92 keys and the close grant adds one. Two capabilities hold the
  // umbrella set, but that adds entries under its keys, not more keys.
  EXPECT_EQ(keys.size(), 93u);
  EXPECT_EQ(keys, granted_keys());
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));

  for (const auto& [key, entries] : table.allowed) {
    SCOPED_TRACE(key);
    for (const auto& entry : entries) {
      EXPECT_TRUE(entry.webviews.empty());
      EXPECT_EQ(entry.scope_id, std::nullopt);
    }
    // The window module's default set leaves "close" out, so the Escape capability is its only
    // source and the key has a single entry.
    if (key == "plugin:window|close") {
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(labels_of(entries[0]), kClosingWindows);
      continue;
    }
    // The other keys come from "core:default", which both the application and the experiment
    // capability hold. Hence two entries, in the order of the capabilities.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(labels_of(entries[0]), kApplicationWindows);
    EXPECT_EQ(labels_of(entries[1]), kExperimentWindows);
  }

  // This key is also among the allowed ones, since the umbrella set grants it and the denial
  // leaves that grant in place. Only the application windows' capability carries the denial, so
  // there is one entry and the experiment's label is not in it.
  ASSERT_EQ(table.denied.size(), 1u);
  EXPECT_EQ(table.denied.begin()->first, "plugin:window|internal_toggle_maximize");
  ASSERT_EQ(table.denied.begin()->second.size(), 1u);
  EXPECT_EQ(labels_of(table.denied.begin()->second[0]), kApplicationWindows);
  EXPECT_EQ(table.denied.begin()->second[0].scope_id, std::nullopt);

  EXPECT_TRUE(table.command_scopes.empty());
  EXPECT_TRUE(table.global_scopes.empty());
  EXPECT_FALSE(table.has_application_manifest);
}

// What one reference comes to, for a capability that holds it alone.
TEST(WindowCapabilities, ReferencesExpandToCommandKeys) {
  const ws::PermissionCatalogue catalogue = shell_permission_catalogue();
  const auto keys_of = [&](std::string_view reference, bool denied = false) {
    // A table of one capability with one window and one reference. The label "w" is arbitrary, as
    // only the keys are looked at.
    auto table = resolve_command_grants(catalogue, {{{"w"}, {reference}}});
    // An ASSERT cannot be used in a lambda that returns a value, so a failure is recorded here and
    // the empty list is returned below.
    EXPECT_TRUE(table) << (table ? "" : table.error());
    std::vector<std::string> keys;
    if (!table) return keys;
    for (const auto& [key, entries] : denied ? table->denied : table->allowed) {
      keys.push_back(key);
    }
    return keys;
  };

  const auto window = keys_of("core:window:default");
  // Each of the 28 members allows one command, and none repeats, so members and keys agree in
  // number.
  EXPECT_EQ(window.size(), 28u);
  const auto has = [&](const std::string& key) {
    return std::find(window.begin(), window.end(), key) != window.end();
  };
  EXPECT_TRUE(has("plugin:window|title"));
  EXPECT_TRUE(has("plugin:window|theme"));
  EXPECT_TRUE(has("plugin:window|internal_toggle_maximize"));
  // The default set reads the title and theme but does not set them, nor does it show, hide or
  // close a window.
  for (const char* absent : {"plugin:window|set_title", "plugin:window|set_theme",
                             "plugin:window|show", "plugin:window|hide", "plugin:window|close"}) {
    EXPECT_FALSE(has(absent)) << absent;
  }

  // The set exists but has no members. It resolves without error to no keys, unlike an unknown
  // reference, which fails.
  EXPECT_TRUE(keys_of("global-shortcut:default").empty());
  // The key takes the command's own spelling, with underscores, not the identifier's hyphens. The
  // shorter "allow-download" next to it shows that identifiers match whole, not by prefix.
  EXPECT_EQ(keys_of("updater:allow-download-and-install"),
            std::vector<std::string>{"plugin:updater|download_and_install"});
  EXPECT_EQ(keys_of("updater:allow-download"), std::vector<std::string>{"plugin:updater|download"});
  // A deny permission fills only the denied side; the same reference gives nothing on the allowed
  // side.
  EXPECT_EQ(keys_of("core:window:deny-internal-toggle-maximize", true),
            std::vector<std::string>{"plugin:window|internal_toggle_maximize"});
  EXPECT_TRUE(keys_of("core:window:deny-internal-toggle-maximize").empty());
  // The umbrella set is the nine modules' default sets together.
  EXPECT_EQ(keys_of("core:default").size(), 92u);

  // A plugin's default set covers each of its commands.
  for (const char* plugin : {"notification", "positioner", "updater"}) {
    SCOPED_TRACE(plugin);
    std::size_t commands = 0;
    for (const auto& [identifier, permission] : catalogue.module(plugin)->permissions) {
      // Deny permissions allow no command and add nothing, so the sum is the number of commands.
      // For notification it is 16 out of 32 permissions, the size of its default set.
      commands += permission.commands_allowed.size();
    }
    EXPECT_EQ(keys_of(std::string(plugin) + ":default").size(), commands);
  }
}

TEST(WindowCapabilities, ABrokenCapabilityFailsTheBuild) {
  const ws::PermissionCatalogue catalogue = shell_permission_catalogue();
  // The module exists but has no such permission, so the lookup finds neither a set nor a
  // permission.
  EXPECT_FALSE(resolve_command_grants(catalogue, {{{"main"}, {"core:window:allow-fly"}}}));
  // A bare identifier is understood only as a member of a set, which lends it a module. A
  // capability must give the full reference.
  EXPECT_FALSE(resolve_command_grants(catalogue, {{{"main"}, {"allow-close"}}}));
  // The reference is good here; the label fails, because its bracket is never closed and it does
  // not parse as a pattern.
  EXPECT_FALSE(resolve_command_grants(catalogue, {{{"ma[in"}, {"core:window:allow-close"}}}));

  // A set that names itself would never end.
  ws::PermissionCatalogue looping;
  ws::ModuleEntry loop;
  // The member already has a colon and is taken as a full reference, so expanding the set leads
  // straight back to "loop:default".
  loop.default_set = ws::PermissionSet{"default", "", {"loop:default"}};
  ASSERT_TRUE(looping.add("loop", loop));
  const auto refused = resolve_command_grants(looping, {{{"main"}, {"loop:default"}}});
  ASSERT_FALSE(refused);
  // Checks the wording as well, since an unknown reference or a bad label would also give an
  // error.
  EXPECT_NE(refused.error().find("contains itself"), std::string::npos);
}

// Every page is local; the label is the one its window's token carries.
TEST(WindowCapabilities, DecidesCallsByTheCallingWindow) {
  const auto authority = program_authority();
  // Seven application labels and the experiment's. "manage" is left out because no page bears it,
  // and it has a case of its own.
  const std::vector<std::string> every_window = {
      "about", "history", "hud", "main", "onboarding", "settings", "toast", "spike-hud-a11y"};
  struct Case {
    // Used only in the failure trace, where it stands before the command and the window.
    const char* why;
    std::string command;
    std::vector<std::string> windows;
    bool allowed;
  };
  // The rows cover grants, commands outside the grants, near misses in spelling, and labels that
  // no capability names. The maximize row expects a refusal for the experiment window as well,
  // although the denied entry lists only the application windows: one denial counts for every
  // label. Application commands such as "get_snapshot" have no key in the table and are expected
  // to pass even from an unknown label.
  const Case cases[] = {
      {"pages close their own window on Escape", "plugin:window|close", kClosingWindows, true},
      {"the panels and the main and experiment windows may not close themselves",
       "plugin:window|close",
       {"hud", "toast", "main", "spike-hud-a11y"},
       false},
      {"every page listens to events", "plugin:event|listen", every_window, true},
      {"and stops listening", "plugin:event|unlisten", every_window, true},
      {"the denial beats the default sets everywhere", "plugin:window|internal_toggle_maximize",
       every_window, false},
      {"the experiment holds the same default sets",
       "plugin:menu|set_text",
       {"hud", "spike-hud-a11y"},
       true},
      {"default sets of the tray and window modules", "plugin:tray|set_icon", every_window, true},
      {"", "plugin:window|title", every_window, true},
      {"a label no page bears still holds the application windows' grants",
       "plugin:window|title",
       {"manage"},
       true},
      {"outside the default sets", "plugin:window|set_title", every_window, false},
      {"", "plugin:window|show", every_window, false},
      {"", "plugin:window|hide", every_window, false},
      {"", "plugin:webview|set_webview_size", every_window, false},
      {"", "plugin:webview|create_webview", every_window, false},
      {"", "plugin:app|app_hide", every_window, false},
      {"the one command of the resources module", "plugin:resources|close", every_window, true},
      {"the shell-version command", "plugin:app|" + std::string(ws::kShellVersionCommand),
       every_window, true},
      {"no plugin command reaches a page", "plugin:updater|check", every_window, false},
      {"", "plugin:notification|notify", every_window, false},
      {"", "plugin:global-shortcut|register", every_window, false},
      {"", "plugin:positioner|move_window", every_window, false},
      {"", "plugin:autostart|enable", every_window, false},
      {"the module keys' \"core:\" is no part of a command key", "plugin:core:window|title",
       every_window, false},
      {"a name compares as whole bytes", "plugin:event|listen ", every_window, false},
      {"", "plugin:event|Listen", every_window, false},
      {"", "plugin:Event|listen", every_window, false},
      {"a label in another letter case matches no pattern",
       "plugin:event|listen",
       {"Settings", "HUD", "settings ", "spike-hud-a11y2"},
       false},
      {"a label no capability names", "plugin:event|listen", {"launcher", "elsewhere"}, false},
      {"application commands need no grant",
       "get_snapshot",
       {"hud", "main", "elsewhere", "Settings", "spike-hud-a11y"},
       true},
      {"", "spike_hud_a11y_dismiss", {"spike-hud-a11y"}, true},
  };
  for (const Case& c : cases) {
    // Every window of a case must get the same answer; a command that differs between windows
    // needs two cases, as "plugin:window|close" has.
    for (const std::string& window : c.windows) {
      SCOPED_TRACE(std::string(c.why) + ": " + c.command + " from " + window);
      const auto decision = authority->resolve(c.command, {window, window, true});
      EXPECT_EQ(static_cast<bool>(decision), c.allowed);
      // The message is read only when the call was in fact refused, as an allowed decision holds
      // no error. A wrong decision has already been reported by the line above.
      if (!c.allowed && !decision) {
        // The text names the command but not the window, and is compared in full.
        EXPECT_EQ(decision.error(), "Command " + c.command + " not allowed by ACL");
      }
    }
  }
}

}  // namespace
}  // namespace tarnwick::app_context
