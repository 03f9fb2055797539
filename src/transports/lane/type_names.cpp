#include "src/transports/lane/type_names.hpp"

#include <array>

namespace tarnwick::transports::lane {

std::string_view transport_type_name(core::Transport transport) {
  static constexpr std::array<std::string_view, core::kTransportCount> kTransportTypeNames = {
      "Tmux", "Iterm2", "AppleTerminal", "Ghostty", "Cmux", "Muxy", "DetectOnly", "SshTmux"};
  return kTransportTypeNames[core::ordinal(transport)];
}

std::string_view requirement_type_name(core::PermissionRequirement requirement) {
  // "ITerm2" although the enumerator reads Iterm2: the lines keep the name the
  // permission goes by everywhere else.
  static constexpr std::array<std::string_view, core::kPermissionRequirementCount>
      kRequirementTypeNames = {"ITerm2Automation", "TerminalAutomation", "GhosttyAutomation",
                               "GhosttyAccessibility", "GhosttyPostEvent"};
  return kRequirementTypeNames[core::ordinal(requirement)];
}

}  // namespace tarnwick::transports::lane
