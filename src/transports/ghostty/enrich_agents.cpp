/*
 * Turns one scan's surfaces into observation targets, has the observer judge them in one pass and
 * copies the verdicts back by position, so no step between may drop, add or reorder an element.
 */
#include "src/transports/ghostty/enrich_agents.hpp"

#include <algorithm>

#include "src/agents/pass_instants.hpp"

namespace tarnwick::transports::ghostty {
namespace {

// A surface's process leads somewhere only while its terminal runs a foreground command.
bool runs_a_command(const core::GhosttySessionFact& fact) {
  // An empty tty or an empty detail counts like a missing device, so {"", "claude"} and
  // {"/dev/ttys002", ""} both give false.
  return fact.device && !fact.device->tty.empty() && !fact.device->detail.empty();
}

}  // namespace

std::vector<agents::PaneObservationTarget> observation_targets(
    const std::vector<core::GhosttySessionFact>& facts) {
  std::vector<agents::PaneObservationTarget> targets;
  targets.reserve(facts.size());
  for (const auto& fact : facts) {
    agents::PaneObservationTarget target;
    target.key = "ghostty:" + fact.terminal;
    target.socket = kNoTmuxSocket;
    target.pane = fact.terminal;
    target.label = target.key;
    target.cwd = fact.cwd;
    if (fact.device) target.tty = fact.device->tty;
    // Without a command only the pid is withheld. The target itself is still added, which keeps
    // the indices of facts and targets equal.
    if (runs_a_command(fact)) target.pid = fact.pid;
    targets.push_back(std::move(target));
  }
  return targets;
}

void enrich_agents(std::vector<core::GhosttySessionFact>& facts, agents::AgentObserver& observer,
                   const support::ClockPort& clock) {
  if (std::none_of(facts.begin(), facts.end(), runs_a_command)) return;
  const agents::PassInstants at = agents::pass_instants(clock);
  auto verdicts = observer.observe_epoch(observation_targets(facts), at.now, at.now_ms);
  if (verdicts.size() != facts.size()) return;
  for (std::size_t i = 0; i < facts.size(); ++i) facts[i].agent = verdicts[i];
}

}  // namespace tarnwick::transports::ghostty
