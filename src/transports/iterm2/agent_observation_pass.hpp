#pragma once
// The agent observation pass over one iTerm2 scan's sessions, run inline in the scan's
// blocking job, which holds the lane's observer for its duration. An iTerm2 session has
// no tmux server behind it, so its screen capture fails and an agent's state stays
// unknown; its agent and locality are found as for a tmux pane.

#include <vector>

#include "core/model/sessions/session_fact.hpp"
#include "src/agents/agent_observer.hpp"
#include "src/agents/pane_observation_target.hpp"
#include "support/clock.hpp"

namespace tarnwick::transports::iterm2 {

// One target per session, in fact order.
std::vector<agents::PaneObservationTarget> observation_targets(
    const std::vector<core::SessionFact>& facts);

// Runs one pass and writes fact i's verdict into session i; nothing runs without
// sessions, and nothing is written (the mismatch is logged) when the counts differ.
// Blocking.
void enrich_with_agent_observation(std::vector<core::SessionFact>& facts,
                                   agents::AgentObserver& observer,
                                   const support::ClockPort& clock);

}  // namespace tarnwick::transports::iterm2
