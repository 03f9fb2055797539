/*
 * Runs the scan program once and turns the way that run ended into a scan result. scan_once
 * answers a missing permission itself and otherwise passes the finished run to interpret. On
 * success interpret looks up the running application, parses the printed tabs into facts and lists
 * their windows; other endings give a whole-scan outcome or, for a missing executable, a failure
 * mark.
 */
#include "src/transports/terminal_app/scan_once.hpp"

#include <set>
#include <string>

#include "src/transports/lane/process_reads.hpp"
#include "src/transports/lane/scan_lane.hpp"
#include "src/transports/terminal_app/scan_program.hpp"
#include "src/transports/terminal_app/tab_records.hpp"
#include "support/text.hpp"

namespace tarnwick::transports::apple_terminal {
namespace {

core::SocketOutcome whole_scan_outcome(core::SocketResultKind kind, std::string detail = {}) {
  return core::SocketOutcome{
      core::SocketRef::with_container_label("apple-terminal", "Terminal.app"), kind,
      std::move(detail), false};
}

// Pairs the pid with its start time, since a pid alone can be reused by a later process; if either
// is lacking there is no instance.
std::optional<core::ServerInstanceId> running_terminal_app(const ProcessReader& reader) {
  auto processes = reader();
  auto pid = terminal_app_pid(*processes);
  if (!pid) return std::nullopt;
  auto start = lane::process_start_epoch_secs(*processes, *pid);
  if (!start) return std::nullopt;
  return core::ServerInstanceId{*pid, *start};
}

}  // namespace

exec::CommandRunner production_run() { return exec::system_command_runner(); }

core::ScanResult interpret(const exec::Bounded& run, core::ScanEpoch epoch,
                           const support::ClockPort& clock, const ProcessReader& processes) {
  core::ScanResult result = lane::empty_scan_result(core::Transport::AppleTerminal, epoch, clock);
  result.socket_count = 1;
  const auto* exited = std::get_if<exec::Exited>(&run.outcome);
  const auto* spawn = std::get_if<exec::SpawnFailed>(&run.outcome);
  if (std::holds_alternative<exec::TimedOut>(run.outcome)) {
    result.outcomes.push_back(whole_scan_outcome(core::SocketResultKind::TimedOut));
  } else if (spawn && spawn->kind == std::errc::no_such_file_or_directory) {
    result.failure = core::ScanFailure::ExecutableMissing;
    // Takes back the count set above, as nothing was scanned.
    result.socket_count = 0;
  } else if (exited && exited->success) {
    // Looked up after a successful run, so other endings cost no process snapshot. The facts are
    // still built when no instance is found.
    const auto instance = running_terminal_app(processes);
    std::string_view output = run.stdout;
    // "\r\n" is tested first, since a check for "\n" alone would leave "\r" at the end of the last
    // field.
    if (output.ends_with("\r\n")) {
      output.remove_suffix(2);
    } else if (output.ends_with('\n') || output.ends_with('\r')) {
      output.remove_suffix(1);
    }
    auto facts = facts_from_with_instance(parse_records(output), instance);
    std::set<std::string> listed;
    for (const auto& fact : facts) {
      // insert tells whether the label is new: tabs in windows 12, 12 and 7 give one outcome for
      // 12 and one for 7, in order of appearance.
      if (listed.insert(fact.socket.label).second) {
        result.outcomes.push_back(
            core::SocketOutcome{fact.socket, core::SocketResultKind::Listed, {}, false});
      }
    }
    // Moved last, because the loop above still reads facts.
    result.sessions = std::move(facts);
  } else {
    std::string reason = run.failure_reason().value_or("");
    // Covers both an absent reason and one made of white space.
    if (support::trim_white_space(reason).empty()) reason = "osascript failed";
    result.outcomes.push_back(
        whole_scan_outcome(core::SocketResultKind::Failed, std::move(reason)));
  }
  return result;
}

core::ScanResult scan_once(core::ScanEpoch epoch, std::chrono::nanoseconds budget, bool permitted,
                           const exec::CommandRunner& runner, const support::ClockPort& clock,
                           const ProcessReader& processes) {
  if (!permitted) {
    core::ScanResult result = lane::empty_scan_result(core::Transport::AppleTerminal, epoch, clock);
    result.outcomes.push_back(whole_scan_outcome(core::SocketResultKind::PermissionDenied));
    return result;
  }
  const exec::Bounded run = runner(
      "/usr/bin/osascript", {"-e", std::string(terminal_scan_program())}, std::nullopt, budget);
  return interpret(run, epoch, clock, processes);
}

}  // namespace tarnwick::transports::apple_terminal
