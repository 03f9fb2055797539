/*
 * Runs the agent observer once over the listed iTerm2 sessions and writes each verdict back into
 * the session fact it belongs to, matching the two by position.
 */
#include "src/transports/iterm2/agent_observation_pass.hpp"

#include <fmt/format.h>

#include "src/agents/pass_instants.hpp"
#include "support/fatal.hpp"

namespace tarnwick::transports::iterm2 {

std::vector<agents::PaneObservationTarget> observation_targets(
    const std::vector<core::SessionFact>& facts) {
  std::vector<agents::PaneObservationTarget> targets;
  targets.reserve(facts.size());
  for (const auto& fact : facts) {
    // Targets keep the order of the facts, which the write-back below relies on.
    targets.push_back(agents::PaneObservationTarget{
        fmt::format("{}:{}", fact.socket.label, fact.id), fact.socket.path, fact.id,
        fmt::format("iterm2:{}:{}", fact.socket.label, fact.id), fact.cwd, fact.tty, fact.pid,
        fact.pane_dead});
  }
  return targets;
}

void enrich_with_agent_observation(std::vector<core::SessionFact>& facts,
                                   agents::AgentObserver& observer,
                                   const support::ClockPort& clock) {
  if (facts.empty()) return;
  const agents::PassInstants at = agents::pass_instants(clock);
  auto verdicts = observer.observe_epoch(observation_targets(facts), at.now, at.now_ms);
  // With a different count, verdicts could land on the wrong sessions or be read past the end, so
  // every fact keeps the agent value it had.
  if (verdicts.size() != facts.size()) {
    support::diag("the iTerm2 agent observation pass returned a mismatched verdict count");
    return;
  }
  for (std::size_t i = 0; i < facts.size(); ++i) facts[i].agent = verdicts[i];
}

}  // namespace tarnwick::transports::iterm2
