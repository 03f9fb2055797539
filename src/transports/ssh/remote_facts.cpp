/*
 * Turns the raw text of one remote scan into session facts. split_scan_output cuts the text into
 * pane rows, guard answer and process table; remote_facts parses the rows, looks up each pane's
 * agent in the process table and attaches the one guard verdict to all facts of the scan. The
 * sections are views into the caller's output, which must stay alive while they are used.
 */
#include "src/transports/ssh/remote_facts.hpp"

#include "core/model/sessions/socket_ref.hpp"
#include "src/agents/observe_pane.hpp"
#include "src/transports/tmux/guarded_command.hpp"
#include "src/transports/tmux/pane_listing.hpp"
#include "support/counter.hpp"

namespace tarnwick::transports::ssh {
namespace {

// Every remote pane is behind a remote shell; its status stays unknown, since the
// remote pane's screen is never read.
core::AgentFact remote_agent_fact(const agents::AgentObservation& observation, bool dead) {
  // A dead pane outranks a found agent: its kind is Unknown and its basis 2, even if the
  // observation named one. For a live pane the basis is 0 with an agent and 1 without.
  std::optional<core::AgentKind> kind = observation.finding.agent();
  return core::AgentFact{.remote_shell = true,
                         .kind = dead || !kind ? core::AgentKind::Unknown : *kind,
                         .status = core::AgentStatus::Unknown,
                         .basis = static_cast<std::uint8_t>(dead   ? 2
                                                            : kind ? 0
                                                                   : 1)};
}

// Nothing printed (no server answered at that moment, or display-message failed) is no
// answer, and says nothing of what that tmux can evaluate; anything else it printed is
// its answer.
core::GuardCheckAnswer guard_check_answer(const std::optional<std::string_view>& printed) {
  if (!printed || printed->empty()) return core::GuardCheckAnswer::Unanswered;
  // The comparison is exact, line feed included, so the right answer with extra text around it or
  // without its line end counts as Misread.
  return *printed == tmux::guard_check().answer + "\n" ? core::GuardCheckAnswer::Evaluated
                                                       : core::GuardCheckAnswer::Misread;
}

}  // namespace

ScanSections split_scan_output(std::string_view output) {
  std::string_view window = output.substr(0, kMaxScanOutputBytes);
  ScanSections sections;
  std::string_view pane_part = window;
  // Searching from the end keeps separators in earlier text, such as a login banner, from shifting
  // the sections. For "rows, separator, ok, separator, table" this finds the second separator, and
  // the search below finds the first.
  auto separator = window.rfind("\x1d\n");
  if (separator != std::string_view::npos) {
    pane_part = window.substr(0, separator);
    std::string_view processes = window.substr(separator + 2);
    // The test is on the full output, not the window: past the limit the table would lack its
    // tail, and processes would seem not to exist. Exactly 4 MiB still counts as whole.
    if (!processes.empty() && output.size() <= kMaxScanOutputBytes) sections.processes = processes;
    auto answer = pane_part.rfind("\x1d\n");
    // Two separators in a row give a present but empty answer, which guard_check_answer reads as
    // Unanswered, just like a missing one.
    if (answer != std::string_view::npos) {
      sections.guard_answer = pane_part.substr(answer + 2);
      pane_part = pane_part.substr(0, answer);
    }
  }
  sections.panes = pane_part;
  return sections;
}

core::RemoteScanOutcome::Panes remote_facts(std::string_view output, std::string_view alias,
                                            const std::optional<std::string>& identity) {
  ScanSections sections = split_scan_output(output);
  core::SocketRef socket = core::SocketRef::with_container_label("default", alias);
  std::optional<agents::ProcessTree> processes;
  if (sections.processes) processes = agents::ProcessTree::parse_ps_output(*sections.processes);
  const core::GuardCheckAnswer guard = guard_check_answer(sections.guard_answer);
  tmux::PaneRows rows = tmux::facts_from(sections.panes, socket);
  core::RemoteScanOutcome::Panes panes;
  panes.unreadable = {support::saturating_cast<std::uint32_t>(rows.unreadable),
                      std::move(rows.version)};
  for (auto& fact : rows.facts) {
    // The agent has to be set before the fact is moved into the result below.
    fact.agent = remote_agent_fact(
        agents::observe_pane(processes ? &*processes : nullptr, fact.pid, fact.pane_dead),
        fact.pane_dead);
    panes.facts.push_back(
        core::RemoteSessionFact{std::move(fact), std::string(alias), identity, guard});
  }
  return panes;
}

}  // namespace tarnwick::transports::ssh
