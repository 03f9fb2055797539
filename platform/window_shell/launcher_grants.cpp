/*
 * Builds one permission table in which a single entry, matching the launcher's label, is granted
 * to each of five commands.
 */
#include "platform/window_shell/launcher_grants.hpp"

#include "platform/window_shell/shell_core.hpp"
#include "support/fatal.hpp"

namespace tarnwick::platform::window_shell {

const PermissionAuthority& launcher_permissions() {
  static const PermissionAuthority authority = [] {
    auto pattern = WindowPattern::parse(kLauncherLabel);
    // The label is a constant, so a parse failure is a programming error and ends the program on
    // first use.
    if (!pattern) support::fatal("the launcher's label is no window pattern: " + pattern.error());
    CapabilityEntry entry;
    entry.windows.push_back(std::move(*pattern));
    CommandGrantTable grants;
    for (const char* command :
         {"plugin:event|listen", "plugin:event|unlisten", "plugin:launcher|choose",
          "plugin:launcher|press", "plugin:launcher|state"}) {
      grants.allowed[command].push_back(entry);
    }
    return PermissionAuthority({}, std::move(grants));
  }();
  return authority;
}

}  // namespace tarnwick::platform::window_shell
