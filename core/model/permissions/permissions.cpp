/*
 * Fills the fixed set of entries, clears an entry's explanation and writes the set as one JSON
 * object.
 */
#include "core/model/permissions/permissions.hpp"

#include <string>

#include "support/json.hpp"

namespace tarnwick::core {

Permissions::Permissions()
    : entries_{PermissionEntry::initial(PermissionRequirement::Iterm2Automation),
               PermissionEntry::initial(PermissionRequirement::TerminalAutomation),
               PermissionEntry::initial(PermissionRequirement::GhosttyAutomation),
               PermissionEntry::initial(PermissionRequirement::GhosttyAccessibility),
               PermissionEntry::initial(PermissionRequirement::GhosttyPostEvent)} {}

void Permissions::withdraw_explanation(PermissionRequirement requirement) {
  PermissionEntry& entry = get(requirement);
  // The observed sequence is left alone too, so withdrawing does not count as a newer report.
  entry.reason.reset();
  entry.prompt.reset();
}

support::Json to_json(const Permissions& permissions) {
  support::Json json = support::Json::object();
  for (const PermissionEntry& entry : permissions) {
    json[std::string(json_name(entry.requirement))] = to_json(entry);
  }
  return json;
}

}  // namespace tarnwick::core
