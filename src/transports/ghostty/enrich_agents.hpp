#pragma once
// The agent observation pass over one Ghostty scan's surfaces, run inline in the scan's
// blocking job after each surface's foreground process was read. Only a surface with a
// terminal and a foreground command leads to processes; the others keep their starting
// fact. No tmux server stands behind a surface, so an agent's state stays unknown.

#include <vector>

#include "core/model/sessions/ghostty_session_fact.hpp"
#include "src/agents/agent_observer.hpp"
#include "src/agents/pane_observation_target.hpp"
#include "support/clock.hpp"

namespace tarnwick::transports::ghostty {

// The socket path the surfaces' screen captures name, at which no tmux listens.
inline constexpr const char* kNoTmuxSocket = "/nonexistent/tarnwick-ghostty-native";

// One target per surface, in fact order.
std::vector<agents::PaneObservationTarget> observation_targets(
    const std::vector<core::GhosttySessionFact>& facts);

// Runs one pass, unless no surface has a terminal with a foreground command, and writes
// verdict i into surface i; a count that differs writes nothing. Blocking.
void enrich_agents(std::vector<core::GhosttySessionFact>& facts, agents::AgentObserver& observer,
                   const support::ClockPort& clock);

}  // namespace tarnwick::transports::ghostty
