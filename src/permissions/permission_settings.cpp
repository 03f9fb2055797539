/*
 * Opens the System Settings pane for a permission, choosing between two fixed addresses by the
 * service in the requirement's table row.
 */
#include "src/permissions/permission_settings.hpp"

#include "src/permissions/requirement_table.hpp"

namespace tarnwick::permissions::settings {
namespace {

constexpr std::string_view kAutomationPane =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Automation";
constexpr std::string_view kAccessibilityPane =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";

}  // namespace

// The test is for Automation alone, so a service added to the table lands on the Accessibility
// pane unless it gets its own case here.
std::string_view pane_url(core::PermissionRequirement requirement) {
  return row_of(requirement).service == core::PermissionService::Automation ? kAutomationPane
                                                                            : kAccessibilityPane;
}

bool open_permission_settings(platform::window_shell::AppHandle& app,
                              core::PermissionRequirement requirement) {
  return app.open_url(pane_url(requirement));
}

}  // namespace tarnwick::permissions::settings
