#pragma once
// What the core does with a message while an update is committed for installation: it
// answers queries and applies reports, but takes no new work.

#include "core/actor/loop/core_msg.hpp"

namespace tarnwick::core {

enum class FrozenTreatment {
  Handle,           // exactly as when not frozen
  AnswerFalse,      // further update commits and actions
  AnswerNotQueued,  // a settings change: not applied, answered as a full store queue
  AnswerNoInstant,  // the drivers' ticks: no deadline to wait for
  DropUnanswered,   // everything else: its reply slot closes without a value
};

FrozenTreatment frozen_treatment(const CoreMsg& message);

}  // namespace tarnwick::core
