#pragma once
// The agent of one pane, found in the process subtree that starts at the pane's process.
// A pure function over one process table; call it from any thread.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "src/agents/agent_observation.hpp"
#include "src/agents/process_tree.hpp"

namespace tarnwick::agents {

// The walk goes at most this many levels below the pane's process.
inline constexpr std::size_t kMaxWalkDepth = 16;

// Walks breadth first from `pane_pid`, stops below ssh, mosh and et, and names the agent
// of the lowest matching pid. No table (`tree` null), no pid, a pid not in the table or a
// dead pane give NoAgent with an empty walk. The table is only read, so every pane of a
// pass shares one snapshot.
AgentObservation observe_pane(const ProcessTree* tree, std::optional<std::uint32_t> pane_pid,
                              bool pane_dead);

}  // namespace tarnwick::agents
