#pragma once
// A user's manual designation of the coding agent in a session, for when detection
// names the wrong agent or none.

#include <string>
#include <string_view>

#include "core/model/agents/agent_enumerations.hpp"
#include "core/model/core_error.hpp"
#include "support/result.hpp"

namespace tarnwick::core {

struct ManualAgent {
  AgentKind agent = AgentKind::ClaudeCode;  // never Unknown
  std::string designated_at;  // RFC 3339 with a numeric offset, as the request supplied it

  bool operator==(const ManualAgent&) const = default;

  // Refuses Unknown: that is what detection reports when it could not identify a session.
  static support::Result<ManualAgent, CoreError> designate(AgentKind agent,
                                                           std::string_view designated_at);
};

}  // namespace tarnwick::core
