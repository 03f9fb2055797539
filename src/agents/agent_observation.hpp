#pragma once
// What the walk of one pane's process subtree found: the processes it visited, the agent
// among them, and whether the pane leads to a remote shell. A plain value.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "core/model/agents/agent_enumerations.hpp"

namespace tarnwick::agents {

enum class NoAgentReason {
  MixedAgents,         // processes of two different agents
  NoMatch,             // no process is an agent
  RemoteShell,         // the subtree leads to ssh, mosh or et, whose far side is not seen
  NoProcessTable,      // no process table was given
  PaneProcessUnknown,  // the pane has no pid, or its pid is not in the table
  PaneDead,            // the pane's program has exited
};

struct PaneFinding {
  struct Agent {
    core::AgentKind kind;
    bool operator==(const Agent&) const = default;
  };
  struct NoAgent {
    NoAgentReason reason;
    bool operator==(const NoAgent&) const = default;
  };
  std::variant<Agent, NoAgent> value = NoAgent{NoAgentReason::NoMatch};

  // The agent found; none for NoAgent.
  std::optional<core::AgentKind> agent() const {
    if (const auto* found = std::get_if<Agent>(&value)) return found->kind;
    return std::nullopt;
  }

  bool operator==(const PaneFinding&) const = default;
};

struct AgentObservation {
  std::vector<std::uint32_t> pids;  // every visited process, the pane's own too; ascending
  std::optional<std::uint32_t> agent_pid;
  bool remote_shell = false;
  PaneFinding finding;

  bool operator==(const AgentObservation&) const = default;
};

}  // namespace tarnwick::agents
