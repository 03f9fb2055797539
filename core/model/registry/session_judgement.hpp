#pragma once
// What the core concludes about a scanned session: where it runs, whether a Drop can
// be delivered to it, which agent it shows and what that agent is doing, and what, if
// anything, withholds delivery.

#include <optional>

#include "core/model/agents/agent_enumerations.hpp"
#include "core/model/registry/capability_blocker.hpp"
#include "core/model/sessions/native_adapter_facts.hpp"
#include "core/model/sessions/session_observation.hpp"
#include "core/model/sessions/transport.hpp"

namespace tarnwick::core {

struct SessionJudgement {
  Locality locality = Locality::Local;
  Attachability attachability = Attachability::Attachable;
  AgentKind detected_agent = AgentKind::Unknown;
  AgentStatus status = AgentStatus::Unknown;
  std::optional<SessionBlocker> blocker;  // none when nothing withholds delivery

  bool operator==(const SessionJudgement&) const = default;

  static SessionJudgement from_fact(const SessionObservation& observation, Transport transport,
                                    const std::optional<NativeAdapterFacts>& native_facts);
};

// How far a session can be driven, given what withholds delivery to it.
Attachability attachability_of(const std::optional<SessionBlocker>& blocker);

}  // namespace tarnwick::core
