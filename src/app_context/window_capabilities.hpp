#pragma once
// The windows' capabilities and the command grant table resolved from them: each
// capability names window labels and the permissions and sets (of the permission
// catalogue) those windows hold. Resolved once, on the context thread, into the table
// the window shell's permission authority checks every page's call against.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window_shell/command_grant_table.hpp"
#include "platform/window_shell/permission_authority.hpp"
#include "platform/window_shell/permission_catalogue.hpp"
#include "support/result.hpp"

namespace tarnwick::app_context {

struct WindowCapability {
  // Window labels (patterns), in the order the grants list them.
  std::vector<std::string_view> windows;
  // Full references into the catalogue ("core:default", "core:window:allow-close"): a
  // set is taken member by member; an allow permission grants its commands, a deny
  // permission denies them.
  std::vector<std::string_view> permissions;
};

// In the order their entries stand under a key: the application windows', the
// accessibility experiment's, then the close grant of the windows that close on Escape.
const std::vector<WindowCapability>& window_capabilities();

// The name a page sends for `command` of the module `module_key`: "plugin:", the module
// without a leading "core:", "|", the command ("core:window", "close" gives
// "plugin:window|close").
std::string command_key(std::string_view module_key, std::string_view command);

// The grant table of `capabilities`; an error names a reference the catalogue lacks or
// a window label that is no pattern.
support::Result<platform::window_shell::CommandGrantTable, std::string> resolve_command_grants(
    const platform::window_shell::PermissionCatalogue& catalogue,
    const std::vector<WindowCapability>& capabilities);

// The catalogue and the program's grants, as the window shell holds them.
support::Result<std::shared_ptr<const platform::window_shell::PermissionAuthority>, std::string>
build_permission_authority();

}  // namespace tarnwick::app_context
