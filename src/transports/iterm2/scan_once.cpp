/*
 * Carries out one scan from the permission decision to the finished session facts. The osascript
 * run is interpreted first, then gaps in each fact are filled from the process table, and last the
 * agent pass goes over the completed list. One process reader serves the whole scan, and the
 * observer passes through to the returned value on both paths.
 */
#include "src/transports/iterm2/scan_once.hpp"

#include "src/transports/iterm2/agent_observation_pass.hpp"
#include "src/transports/iterm2/scan_program.hpp"
#include "src/transports/iterm2/scan_records.hpp"
#include "src/transports/lane/osascript_argv.hpp"
#include "src/transports/lane/process_reads.hpp"
#include "src/transports/lane/scan_lane.hpp"
#include "support/text.hpp"

namespace tarnwick::transports::iterm2 {
namespace {

// Text of nothing but white space counts as blank, so such a field is filled in just like an empty
// one.
bool blank_text(std::string_view text) {
  return support::trim_white_space(support::to_valid_utf8(text)).empty();
}

// The working directory and foreground command iTerm2 does not tell, each left as it
// was when its read fails.
void complete_fact(core::SessionFact& fact, const LaneEquipment& with,
                   platform::ProcessInfo& processes) {
  // Needs a pid, which the record reader may already have found through the tty; without one the
  // directory stays as it was.
  if (blank_text(fact.cwd) && fact.pid) {
    if (auto cwd = lane::process_cwd(processes, *fact.pid)) fact.cwd = std::move(*cwd);
  }
  if (blank_text(fact.current_command) && fact.tty && !fact.tty->empty()) {
    if (auto lines = with.terminal_lines(*fact.tty)) {
      if (auto command = lane::foreground_comm_from_ps(support::to_valid_utf8(*lines))) {
        fact.current_command = std::move(*command);
      }
    }
  }
}

}  // namespace

ScanOnce scan_once(core::ScanEpoch epoch, std::chrono::nanoseconds budget,
                   bool apple_events_allowed, const LaneEquipment& with,
                   agents::AgentObserver observer) {
  const support::ClockPort& clock = *with.clock;
  // Returns before a process reader is made or osascript started, and gives the observer back
  // unused.
  if (!apple_events_allowed) {
    core::ScanResult result = lane::empty_scan_result(core::Transport::Iterm2, epoch, clock);
    result.outcomes.push_back(core::SocketOutcome{
        core::SocketRef::with_container_label("iterm2://permission", "permission"),
        core::SocketResultKind::PermissionDenied,
        {},
        false});
    return ScanOnce{std::move(result), std::move(observer)};
  }
  auto processes = with.processes();
  exec::Bounded run =
      with.runner(with.osascript, lane::osascript_argv(scan_program()), std::nullopt, budget);
  core::ScanResult result = interpret(run, epoch, clock, *processes, with.terminal_lines);
  // The failure mark is set for a missing osascript. A run that timed out or failed carries no
  // mark and comes through here with an empty list, so the loop has nothing to do.
  if (!result.failure) {
    auto& facts = std::get<std::vector<core::SessionFact>>(result.sessions);
    for (auto& fact : facts) complete_fact(fact, with, *processes);
    // Comes after the completion loop so that the pass receives the facts with their directory and
    // command filled in.
    enrich_with_agent_observation(facts, observer, clock);
  }
  return ScanOnce{std::move(result), std::move(observer)};
}

}  // namespace tarnwick::transports::iterm2
