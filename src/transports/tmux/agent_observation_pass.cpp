/*
 * Turns a scan's facts into observation targets, runs the observer over them in a blocking job and
 * copies the verdicts back into the facts. Target, verdict and fact are matched by index alone, so
 * no step may reorder or drop an entry. The observer travels into the job and comes back with the
 * verdicts, which carries its state from one pass to the next.
 */
#include "src/transports/tmux/agent_observation_pass.hpp"

#include <fmt/format.h>

#include <utility>

#include "src/agents/pass_instants.hpp"
#include "src/transports/lane/blocking_job.hpp"
#include "support/fatal.hpp"

namespace tarnwick::transports::tmux {

std::vector<agents::PaneObservationTarget> observation_targets(
    const std::vector<core::SessionFact>& facts) {
  std::vector<agents::PaneObservationTarget> targets;
  targets.reserve(facts.size());
  for (const auto& fact : facts) {
    targets.push_back(agents::PaneObservationTarget{
        fmt::format("{}:{}", fact.socket.label, fact.id), fact.socket.path, fact.id,
        fmt::format("{}:{}.{}", fact.title, fact.window_id, fact.id), fact.cwd, fact.tty, fact.pid,
        fact.pane_dead});
  }
  return targets;
}

bool write_back_verdicts(std::vector<core::SessionFact>& facts,
                         const std::vector<core::AgentFact>& verdicts) {
  // Checked before the first write, so a mismatch cannot leave some facts updated and others not.
  if (verdicts.size() != facts.size()) {
    support::diag("the agent observation pass returned a mismatched verdict count");
    return false;
  }
  for (std::size_t i = 0; i < facts.size(); ++i) facts[i].agent = verdicts[i];
  return true;
}

void enrich_with_agent_observation(std::vector<core::SessionFact>& facts,
                                   agents::AgentObserver& observer,
                                   const support::ClockPort& clock) {
  auto targets = observation_targets(facts);
  const agents::PassInstants at = agents::pass_instants(clock);

  using Pass = std::pair<agents::AgentObserver, std::vector<core::AgentFact>>;
  // The job owns the observer, the targets and the instants by value, so it holds no reference to
  // the caller's facts or clock.
  lane::BlockingJob<Pass> job(
      [working = observer.detach(), targets = std::move(targets), at]() mutable {
        // The verdicts must be computed before `working` is moved into the result.
        auto verdicts = working.observe_epoch(targets, at.now, at.now_ms);
        return Pass{std::move(working), std::move(verdicts)};
      });
  auto pass = job.wait();
  if (!pass) {
    support::diag(fmt::format("the agent observation pass did not complete: {}", pass.error()));
    return;
  }
  // The observer is taken back even if the verdict count then turns out wrong and the facts stay
  // unchanged.
  observer = std::move(pass->first);
  write_back_verdicts(facts, pass->second);
}

}  // namespace tarnwick::transports::tmux
