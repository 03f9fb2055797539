#pragma once
// The five permissions as the native layer sees them: the index the probes take (the
// requirement's position), the label of the diagnostic lines, the kind of system
// permission and, for Apple Events automation, the terminal's bundle identifier.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "core/model/permissions/permission_requirement.hpp"
#include "core/model/sessions/transport.hpp"

namespace tarnwick::permissions {

struct RequirementRow {
  std::size_t index;
  core::PermissionRequirement requirement;
  std::string_view label;
  core::PermissionService service;
  std::optional<std::string_view> target;  // the terminal's bundle identifier
  // The transport a newly granted automation permission lets scan; none for the others.
  std::optional<core::Transport> scanned;
};

inline constexpr std::array<RequirementRow, core::kPermissionRequirementCount> kRequirementRows = {{
    {0, core::PermissionRequirement::Iterm2Automation, "iterm2-automation",
     core::PermissionService::Automation, "com.googlecode.iterm2", core::Transport::Iterm2},
    {1, core::PermissionRequirement::TerminalAutomation, "terminal-automation",
     core::PermissionService::Automation, "com.apple.Terminal", core::Transport::AppleTerminal},
    {2, core::PermissionRequirement::GhosttyAutomation, "ghostty-automation",
     core::PermissionService::Automation, "com.mitchellh.ghostty", core::Transport::Ghostty},
    {3, core::PermissionRequirement::GhosttyAccessibility, "accessibility",
     core::PermissionService::Accessibility, std::nullopt, std::nullopt},
    {4, core::PermissionRequirement::GhosttyPostEvent, "post-event",
     core::PermissionService::PostEvent, std::nullopt, std::nullopt},
}};

inline constexpr const RequirementRow& row_of(core::PermissionRequirement requirement) {
  return kRequirementRows[core::ordinal(requirement)];
}

}  // namespace tarnwick::permissions
