/*
 * Turns the fixed list of window capabilities into the table that says which windows may call
 * which command. Each capability's references are expanded through the catalogue, sets recursively
 * and permissions into command keys, and the capability's window patterns are then filed under
 * each resulting key. The first bad label or reference ends the work with an error, so no partial
 * table is returned.
 */
#include "src/app_context/window_capabilities.hpp"

#include <algorithm>
#include <set>

#include "src/app_context/shell_permission_sets.hpp"

namespace tarnwick::app_context {
namespace {

namespace ws = platform::window_shell;

// What one capability's references come to, as command keys in the order met.
struct ResolvedCommands {
  std::vector<std::string> allowed;
  std::vector<std::string> denied;
  // Keys already listed. A command reached through two references is kept once, so a capability
  // does not file its entry twice under one key.
  std::set<std::string, std::less<>> seen_allowed;
  std::set<std::string, std::less<>> seen_denied;

  void allow(std::string key) {
    if (seen_allowed.insert(key).second) allowed.push_back(std::move(key));
  }
  void deny(std::string key) {
    if (seen_denied.insert(key).second) denied.push_back(std::move(key));
  }
};

// A set that gathers other sets may name only sets below it: a reference met again on
// the way down is a cycle.
support::Result<void, std::string> resolve_reference(const ws::PermissionCatalogue& catalogue,
                                                     std::string_view reference,
                                                     std::vector<std::string>& path,
                                                     ResolvedCommands& out) {
  const auto split = ws::split_reference(reference);
  if (!split) {
    return support::unexpected("the permission reference \"" + std::string(reference) +
                               "\" names no module");
  }
  // The path holds only the sets now being expanded, not those finished. With "loop:default"
  // naming itself, the first call puts it on the path and the call for its member finds it there.
  if (std::find(path.begin(), path.end(), reference) != path.end()) {
    return support::unexpected("the permission set \"" + std::string(reference) +
                               "\" contains itself");
  }
  // Sets are looked up first, so a set would hide a permission of the same identifier in that
  // module.
  if (const ws::PermissionSet* set = catalogue.set(split->module, split->identifier)) {
    path.emplace_back(reference);
    for (const std::string& member : set->members) {
      // A bare member is a permission of the set's own module.
      const std::string full =
          member.find(':') == std::string::npos ? split->module + ":" + member : member;
      TW_RETURN_IF_ERROR(resolve_reference(catalogue, full, path, out));
    }
    // Taken off again so that a later sibling may reach the same set without being called a cycle.
    path.pop_back();
    return {};
  }
  if (const ws::Permission* permission = catalogue.permission(split->module, split->identifier)) {
    for (const std::string& command : permission->commands_allowed) {
      out.allow(command_key(split->module, command));
    }
    // A denial does not remove a matching allow: the key may stand in both lists, and the
    // authority weighs them when a call comes.
    for (const std::string& command : permission->commands_denied) {
      out.deny(command_key(split->module, command));
    }
    return {};
  }
  return support::unexpected("the permission catalogue has no \"" + std::string(reference) + "\"");
}

}  // namespace

const std::vector<WindowCapability>& window_capabilities() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. The views inside point at string literals.
  static const std::vector<WindowCapability> capabilities = {
      // Every window of the application. No window is labelled "manage"; its grants would
      // be these.
      {{"about", "history", "hud", "main", "manage", "onboarding", "settings", "toast"},
       {"core:default", "core:window:deny-internal-toggle-maximize"}},
      // The accessibility experiment's harness window.
      {{"spike-hud-a11y"}, {"core:default"}},
      // The windows whose pages close their own window on Escape.
      {{"about", "history", "onboarding", "settings"}, {"core:window:allow-close"}},
  };
  return capabilities;
}

std::string command_key(std::string_view module_key, std::string_view command) {
  std::string_view module = module_key;
  // Five is the length of "core:". Plugin keys such as "updater" pass unchanged.
  if (module.starts_with("core:")) module.remove_prefix(5);
  return "plugin:" + std::string(module) + "|" + std::string(command);
}

support::Result<ws::CommandGrantTable, std::string> resolve_command_grants(
    const ws::PermissionCatalogue& catalogue, const std::vector<WindowCapability>& capabilities) {
  ws::CommandGrantTable table;
  for (const WindowCapability& capability : capabilities) {
    ws::CapabilityEntry entry;
    for (std::string_view label : capability.windows) {
      auto pattern = ws::WindowPattern::parse(label);
      if (!pattern) return support::unexpected(std::move(pattern).error());
      entry.windows.push_back(std::move(*pattern));
    }
    ResolvedCommands commands;
    for (std::string_view reference : capability.permissions) {
      // Each top-level reference starts with an empty path, while the commands gather across all
      // of the capability's references.
      std::vector<std::string> path;
      TW_RETURN_IF_ERROR(resolve_reference(catalogue, reference, path, commands));
    }
    // The entry is copied under every key, and capabilities are taken in turn, so entries under a
    // key keep the capabilities' order.
    for (std::string& key : commands.allowed) table.allowed[std::move(key)].push_back(entry);
    for (std::string& key : commands.denied) table.denied[std::move(key)].push_back(entry);
  }
  table.has_application_manifest = false;
  return table;
}

support::Result<std::shared_ptr<const ws::PermissionAuthority>, std::string>
build_permission_authority() {
  ws::PermissionCatalogue catalogue = shell_permission_catalogue();
  // The catalogue is moved into the authority only after the grants have been resolved from it.
  auto grants = resolve_command_grants(catalogue, window_capabilities());
  if (!grants) return support::unexpected("the command grants: " + grants.error());
  return std::make_shared<const ws::PermissionAuthority>(std::move(catalogue), std::move(*grants));
}

}  // namespace tarnwick::app_context
