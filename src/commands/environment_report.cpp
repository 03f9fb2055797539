/*
 * Filters the core's list of transport standings down to the terminals this run can scan, then
 * adds where onboarding stands. has_report_row decides which rows stay, and the gate's step
 * becomes three flags.
 */
#include "src/commands/environment_report.hpp"

namespace tarnwick::commands {
namespace {

bool has_report_row(core::Transport transport, const core::ScanLanes& lanes) {
  switch (transport) {
    case core::Transport::Tmux:
      return true;
    case core::Transport::Iterm2:
      return lanes.iterm2;
    case core::Transport::AppleTerminal:
      return lanes.apple_terminal;
    case core::Transport::Ghostty:
      return lanes.ghostty;
    case core::Transport::Cmux:
      return lanes.cmux;
    case core::Transport::Muxy:
    case core::Transport::DetectOnly:
    case core::Transport::SshTmux:
      return false;
  }
  // Reached when the value matches no case. With no default in the switch, a compiler that warns
  // about unhandled enumerators can point at a newly added one.
  return false;
}

}  // namespace

std::optional<core::EnvironmentReport> read_environment_report(
    const core::CoreHandle& core, const shell::EnvironmentReportGate& gate,
    const core::ScanLanes& lanes) {
  std::optional<std::vector<core::TransportStanding>> standings = core.environment_standing();
  if (!standings) return std::nullopt;
  core::EnvironmentReport report;
  for (core::TransportStanding& standing : *standings) {
    if (has_report_row(standing.transport, lanes)) report.transports.push_back(std::move(standing));
  }
  // Read once, so at most one flag is set: step 1 sets only consent_pending, and a step of 3 or
  // more leaves all three false.
  const std::uint8_t step = gate.step();
  report.report_pending = step == 0;
  report.consent_pending = step == 1;
  report.first_drop_pending = step == 2;
  return report;
}

}  // namespace tarnwick::commands
