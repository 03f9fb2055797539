#pragma once
// The agent observation pass over one tmux scan's facts: which coding agent runs in
// each pane and what it is doing, written into the facts before the scan is reported.

#include <vector>

#include "core/model/agents/agent_fact.hpp"
#include "core/model/sessions/session_fact.hpp"
#include "src/agents/agent_observer.hpp"
#include "src/agents/pane_observation_target.hpp"
#include "support/clock.hpp"

namespace tarnwick::transports::tmux {

// One target per fact, in fact order.
std::vector<agents::PaneObservationTarget> observation_targets(
    const std::vector<core::SessionFact>& facts);

// Writes verdict i into fact i. When the counts differ nothing is written, the mismatch
// is logged and the answer is false.
bool write_back_verdicts(std::vector<core::SessionFact>& facts,
                         const std::vector<core::AgentFact>& verdicts);

// Runs one pass with the lane's observer on a blocking thread and writes the verdicts
// back. A lost pass leaves the facts as they are and the observer fresh.
void enrich_with_agent_observation(std::vector<core::SessionFact>& facts,
                                   agents::AgentObserver& observer,
                                   const support::ClockPort& clock);

}  // namespace tarnwick::transports::tmux
