#pragma once
// The System Settings pane of a permission: Automation for the three terminals,
// Accessibility for Accessibility and event posting (event posting is granted in the
// Accessibility pane, not in Input Monitoring). Opened through the window shell's
// open-URL; on Linux nothing opens these addresses, so it answers false there.
//
// Threading: the main thread (the window shell's open-URL).

#include <string_view>

#include "core/model/permissions/permission_requirement.hpp"
#include "platform/window_shell/app_handle.hpp"

namespace tarnwick::permissions::settings {

std::string_view pane_url(core::PermissionRequirement requirement);

// Whether the pane was opened.
bool open_permission_settings(platform::window_shell::AppHandle& app,
                              core::PermissionRequirement requirement);

}  // namespace tarnwick::permissions::settings
