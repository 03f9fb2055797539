#pragma once
// The five macOS permissions that driving iTerm2, Terminal.app and Ghostty needs, and
// the fixed facts each one carries. The order of the enumeration is the order of every
// per-requirement table and of every iteration over the requirements.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "support/json_fwd.hpp"

namespace tarnwick::core {

enum class PermissionRequirement {
  Iterm2Automation,      // Apple Events to iTerm2
  TerminalAutomation,    // Apple Events to Terminal.app
  GhosttyAutomation,     // Apple Events to Ghostty
  GhosttyAccessibility,  // reading Ghostty through Accessibility
  GhosttyPostEvent,      // synthetic input events sent to Ghostty
};

inline constexpr std::size_t kPermissionRequirementCount = 5;

inline constexpr std::array<PermissionRequirement, kPermissionRequirementCount>
    kPermissionRequirements = {
        PermissionRequirement::Iterm2Automation, PermissionRequirement::TerminalAutomation,
        PermissionRequirement::GhosttyAutomation, PermissionRequirement::GhosttyAccessibility,
        PermissionRequirement::GhosttyPostEvent};

// The JSON names, in ordinal order.
inline constexpr std::array<std::string_view, kPermissionRequirementCount>
    kPermissionRequirementNames = {"iTerm2Automation", "terminalAutomation", "ghosttyAutomation",
                                   "ghosttyAccessibility", "ghosttyPostEvent"};

inline constexpr std::size_t ordinal(PermissionRequirement requirement) {
  return static_cast<std::size_t>(requirement);
}

// The kind of macOS permission a requirement is.
enum class PermissionService { Automation, Accessibility, PostEvent };

inline constexpr std::array<std::string_view, 3> kPermissionServiceNames = {
    "automation", "accessibility", "postEvent"};

// What the pages show about a requirement whatever its state.
struct PermissionRequirementFacts {
  PermissionService service;
  std::string_view target_app;
  std::string_view purpose;
  std::string_view denial_result;
  std::string_view system_settings_path;
};

const PermissionRequirementFacts& facts_of(PermissionRequirement requirement);

std::string_view json_name(PermissionRequirement requirement);
support::Json to_json(PermissionRequirement requirement);
// The name as a JSON string (or {"name": null}), matched exactly; anything else is
// refused with a message naming the five accepted values.
support::JsonResult<PermissionRequirement> read_permission_requirement(const support::Json& value,
                                                                       const std::string& path);

std::string_view json_name(PermissionService service);
support::Json to_json(PermissionService service);

}  // namespace tarnwick::core
