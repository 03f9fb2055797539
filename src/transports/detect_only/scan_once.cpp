/*
 * Builds one scan result from one reading of the process table. A readable table gives the chosen
 * agents as sessions, an unreadable one gives no sessions and a failure name. Both paths fill the
 * same single outcome, so a scan that found no agents can be told from one that could not read the
 * table.
 */
#include "src/transports/detect_only/scan_once.hpp"

#include <fmt/format.h>

#include "src/transports/detect_only/session_fact.hpp"
#include "support/fatal.hpp"

namespace tarnwick::transports::detect_only {

core::ScanResult scan_once(core::ScanEpoch epoch, const agents::ProcessProbe& probe,
                           ProcessReads& reads, const support::ClockPort& clock) {
  const agents::ProcessTreeOutcome table = probe.run();
  core::ScanResult result;
  core::SocketOutcome outcome{core::SocketRef::from_path("detect-only://process-table"),
                              core::SocketResultKind::Listed,
                              {},
                              false};
  if (const agents::ProcessTree* tree = table.tree()) {
    result.sessions = observe(choose_agent_rows(*tree), *tree, reads);
  } else {
    // The fixed name is used when the run gives neither a table nor a failure name.
    const std::string name(table.failure_name().value_or("NoParsableRows"));
    support::diag(fmt::format("the DetectOnly lane could not read the process table: {}", name));
    result.sessions = std::vector<core::SessionFact>{};
    outcome.result = core::SocketResultKind::Failed;
    outcome.detail = name;
  }
  result.outcomes.push_back(std::move(outcome));
  result.socket_count = 1;
  // Taken after the reads, so the time marks the end of the scan.
  result.observed_at = clock.now();
  result.epoch = epoch;
  result.transport = core::Transport::DetectOnly;
  return result;
}

}  // namespace tarnwick::transports::detect_only
