#include "platform/window_shell/permission_authority.hpp"

#include <algorithm>

namespace tarnwick::platform::window_shell {
namespace {

bool any_matches(const std::vector<WindowPattern>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const WindowPattern& pattern) { return pattern.matches(label); });
}

}  // namespace

std::string command_not_allowed_error(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

support::Result<std::vector<const CapabilityEntry*>, std::string> PermissionAuthority::resolve(
    std::string_view command, const CallingPage& page) const {
  const bool shell_command = command.starts_with("plugin:");
  // The program declares no permissions for its own commands; they are for its own
  // pages only, and a page from elsewhere finds no grant for them below.
  if (!shell_command && page.local && !grants_.has_application_manifest) {
    return std::vector<const CapabilityEntry*>{};
  }
  // A denial holds in every window: its patterns play no part.
  if (grants_.denied.contains(command)) {
    return support::unexpected(command_not_allowed_error(command));
  }
  auto granted = grants_.allowed.find(command);
  if (granted == grants_.allowed.end()) {
    return support::unexpected(command_not_allowed_error(command));
  }
  std::vector<const CapabilityEntry*> admitting;
  for (const CapabilityEntry& entry : granted->second) {
    if (!page.local) continue;
    if (any_matches(entry.webviews, page.webview) || any_matches(entry.windows, page.window)) {
      admitting.push_back(&entry);
    }
  }
  if (admitting.empty()) return support::unexpected(command_not_allowed_error(command));
  return admitting;
}

}  // namespace tarnwick::platform::window_shell
