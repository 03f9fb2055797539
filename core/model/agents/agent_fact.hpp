#pragma once
// What agent observation found in one scanned session. Each adapter stores its starting
// value when it builds a fact; the observation pass overwrites it before the scan is
// reported. The registry reads the first three fields.

#include <cstdint>

#include "core/model/agents/agent_enumerations.hpp"

namespace tarnwick::core {

struct AgentFact {
  bool remote_shell = false;  // the pane leads to a remote shell
  AgentKind kind = AgentKind::Unknown;
  AgentStatus status = AgentStatus::Unknown;
  // The evidence behind the verdict; only agent observation reads it. 1 means that no
  // agent has been seen in the pane, the value every fresh fact starts with.
  std::uint8_t basis = 1;

  bool operator==(const AgentFact&) const = default;
};

}  // namespace tarnwick::core
