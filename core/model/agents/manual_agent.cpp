/*
 * Builds a designation from an agent and a time, refusing the unknown agent but copying the time
 * text without checking its format.
 */
#include "core/model/agents/manual_agent.hpp"

namespace tarnwick::core {

support::Result<ManualAgent, CoreError> ManualAgent::designate(AgentKind agent,
                                                               std::string_view designated_at) {
  if (agent == AgentKind::Unknown) {
    return support::unexpected(CoreError::refused_unknown_agent_designation());
  }
  return ManualAgent{agent, std::string(designated_at)};
}

}  // namespace tarnwick::core
