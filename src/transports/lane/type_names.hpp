#pragma once
// Values as the lanes' diagnostic lines write them: by their type names, which differ
// from their JSON names and from the names people know them by. A transport reads
// "Iterm2", "AppleTerminal", ...; a permission requirement "ITerm2Automation",
// "TerminalAutomation", ...; a permission inspection as TccInspection::debug writes it.
//
// Threading: pure functions.

#include <string_view>

#include "core/model/permissions/permission_requirement.hpp"
#include "core/model/sessions/transport.hpp"

namespace tarnwick::transports::lane {

std::string_view transport_type_name(core::Transport transport);
std::string_view requirement_type_name(core::PermissionRequirement requirement);

}  // namespace tarnwick::transports::lane
