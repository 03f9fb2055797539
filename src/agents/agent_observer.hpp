#pragma once
// Judges which coding agent runs in each pane of a scan and what it is doing. A scan
// lane owns one observer for its whole life: between passes it keeps how long each
// pane's screen has been still and its two process-information readers. A pass is
// blocking work for one thread at a time; the lane hands the observer to it and takes
// it back.

#include <cstdint>
#include <vector>

#include "core/model/agents/agent_fact.hpp"
#include "src/agents/cpu_probe.hpp"
#include "src/agents/observer_config.hpp"
#include "src/agents/pane_observation_target.hpp"
#include "src/agents/screen/idle_tracker.hpp"
#include "src/agents/start_time_probe.hpp"
#include "support/clock.hpp"

namespace tarnwick::agents {

class AgentObserver {
 public:
  // The observer of the running application: the agents' folders under HOME (read
  // once; relative folders when HOME is unset), the user's processes from the process
  // table, claude from PATH, the tmux program of the tmux transport, the /proc readers
  // and the system clock. Never fails.
  static AgentObserver for_process_env();
  // A new observer with empty history and fresh readers.
  static AgentObserver from_config(ObserverConfig config);

  // Hands out this observer, history and all, and leaves a fresh one of the same
  // configuration in its place.
  AgentObserver detach();

  // One fact per target, in target order: the agent, whether the pane leads to a remote
  // shell, and the agent's state with its basis. `now` and `now_ms` stand for the whole
  // pass; only the CPU window reads the clock itself, at its two samples. Blocking: runs
  // ps, may run claude and tmux, reads files.
  std::vector<core::AgentFact> observe_epoch(const std::vector<PaneObservationTarget>& targets,
                                             support::MonotonicInstant now, std::int64_t now_ms);

  const ObserverConfig& config() const { return config_; }

 private:
  explicit AgentObserver(ObserverConfig config);

  ObserverConfig config_;
  CpuProbe cpu_;
  StartTimeProbe start_probe_;
  IdleTracker idle_;
};

}  // namespace tarnwick::agents
