#include "src/agents/agent_observer.hpp"

namespace tarnwick::agents {

AgentObserver AgentObserver::for_process_env() { return AgentObserver(); }

AgentObserver AgentObserver::detach() {
  AgentObserver detached = std::move(*this);
  *this = AgentObserver();
  return detached;
}

std::vector<core::AgentFact> AgentObserver::observe_epoch(
    const std::vector<PaneObservationTarget>& targets, support::MonotonicInstant, std::int64_t) {
  return std::vector<core::AgentFact>(targets.size());
}

}  // namespace tarnwick::agents
