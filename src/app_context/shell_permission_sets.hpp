#pragma once
// The permission catalogue of the window shell's modules and plugins: for each, its
// commands (two permissions each, by the naming rule) and its default set. Fixed when
// the program is built; made once, on the context thread, and then owned by the
// window shell's permission authority.

#include <string>
#include <string_view>

#include "platform/window_shell/permission_catalogue.hpp"

namespace tarnwick::app_context {

// The identifier of the permission that allows ("allow") or denies ("deny") a command:
// the command with each "_" turned into "-" ("set_icon" gives "allow-set-icon").
std::string permission_identifier(std::string_view kind, std::string_view command);

// All fifteen modules, keys in byte order.
platform::window_shell::PermissionCatalogue shell_permission_catalogue();

}  // namespace tarnwick::app_context
