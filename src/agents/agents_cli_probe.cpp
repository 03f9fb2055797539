/*
 * Runs the program once and maps how the run ended to a roster, parsing the output only after a
 * successful exit.
 */
#include "src/agents/agents_cli_probe.hpp"

namespace tarnwick::agents {

AgentRoster AgentsCliProbe::run() const {
  exec::Bounded listing = runner(program, {"agents", "--json"}, std::nullopt, timeout);
  if (const auto* exited = std::get_if<exec::Exited>(&listing.outcome)) {
    // Checked before the output, so a failed run that printed a valid [] is still SourceFailed.
    if (!exited->success) return {SelfReportAbsence::SourceFailed};
    return AgentRoster::read_listing(listing.stdout);
  }
  if (std::holds_alternative<exec::TimedOut>(listing.outcome)) {
    return {SelfReportAbsence::SourceTimedOut};
  }
  return {SelfReportAbsence::SourceUnreadable};  // did not start, or the wait failed
}

}  // namespace tarnwick::agents
