/*
 * Holds the fixed facts of the requirements and converts requirements and services to their JSON
 * names, and requirements back again. Both directions rest on one rule: an enumerator's value is
 * its index in the matching table. Adding or moving an enumerator therefore means changing the
 * facts and the names in the same step.
 */
#include "core/model/permissions/permission_requirement.hpp"

#include "support/json_read.hpp"

namespace tarnwick::core {
namespace {

constexpr std::string_view kAutomationPurpose =
    "Tarnwick uses Automation to inspect and control this terminal only when a Drop targets it.";
constexpr std::string_view kAutomationPane = "System Settings > Privacy & Security > Automation";
constexpr std::string_view kAccessibilityPane =
    "System Settings > Privacy & Security > Accessibility";

// Rows follow the enumeration, since facts_of picks them by ordinal alone: GhosttyAccessibility
// has ordinal 3 and so gets the fourth row. Within a row the values are positional, with the
// target application before the purpose; swapping two texts would still compile.
constexpr std::array<PermissionRequirementFacts, kPermissionRequirementCount> kFacts = {{
    {PermissionService::Automation, "iTerm2", kAutomationPurpose,
     "iTerm2 integration stays unavailable; tmux and other terminal adapters keep working.",
     kAutomationPane},
    {PermissionService::Automation, "Terminal.app", kAutomationPurpose,
     "Terminal.app integration stays unavailable; tmux and other terminal adapters keep working.",
     kAutomationPane},
    {PermissionService::Automation, "Ghostty", kAutomationPurpose,
     "Ghostty Automation stays unavailable; tmux and other terminal adapters keep working.",
     kAutomationPane},
    {PermissionService::Accessibility, "Ghostty",
     "Tarnwick uses Accessibility to inspect Ghostty when AppleScript is unavailable.",
     "Ghostty accessibility read-back stays unavailable; other adapters keep working.",
     kAccessibilityPane},
    // Input-event access is granted in the Accessibility pane as well.
    {PermissionService::PostEvent, "Ghostty",
     "Tarnwick uses input-event access to send a confirmed Drop to Ghostty when AppleScript is "
     "unavailable.",
     "Ghostty input-event sending stays unavailable; other adapters keep working.",
     kAccessibilityPane},
}};

}  // namespace

const PermissionRequirementFacts& facts_of(PermissionRequirement requirement) {
  // The index is not range-checked, so the argument must be a declared enumerator. The reference
  // points into a constant table and stays valid for the whole run.
  return kFacts[ordinal(requirement)];
}

std::string_view json_name(PermissionRequirement requirement) {
  return kPermissionRequirementNames[ordinal(requirement)];
}

support::Json to_json(PermissionRequirement requirement) {
  return std::string(json_name(requirement));
}

support::JsonResult<PermissionRequirement> read_permission_requirement(const support::Json& value,
                                                                       const std::string& path) {
  TW_ASSIGN_OR_RETURN(std::size_t index,
                      support::read_enum(value, path, kPermissionRequirementNames));
  // The index found in the name table is the ordinal, so "ghosttyPostEvent" at index 4 becomes
  // GhosttyPostEvent.
  return static_cast<PermissionRequirement>(index);
}

std::string_view json_name(PermissionService service) {
  return kPermissionServiceNames[static_cast<std::size_t>(service)];
}

support::Json to_json(PermissionService service) { return std::string(json_name(service)); }

}  // namespace tarnwick::core
