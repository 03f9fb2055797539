#pragma once
// Judges which coding agent runs in each pane of a scan and what it is doing. A scan
// lane owns one observer for its whole life and runs one pass per scan on a blocking
// thread.
//
// For now every pane reads as "no agent seen": kind and status unknown. Until real
// observation arrives, Attach & Send therefore pauses before pressing Enter and
// multi-line pastes ask for confirmation.

#include <cstdint>
#include <vector>

#include "core/model/agent_fact.hpp"
#include "src/agents/pane_observation_target.hpp"
#include "support/clock.hpp"

namespace tarnwick::agents {

class AgentObserver {
 public:
  // Built from the process environment; never fails.
  static AgentObserver for_process_env();

  // Hands out this observer, tracking state and all, and leaves a fresh one of the same
  // configuration in its place.
  AgentObserver detach();

  // One fact per target, in target order. Blocking.
  std::vector<core::AgentFact> observe_epoch(const std::vector<PaneObservationTarget>& targets,
                                             support::MonotonicInstant now, std::int64_t now_ms);
};

}  // namespace tarnwick::agents
