#pragma once
// The usage-data category of a safety block: which kind of check stopped a Drop, never
// the value the check looked at.

#include "core/actor/drop/block_reason.hpp"
#include "core/model/telemetry/telemetry_event.hpp"

namespace tarnwick::core {

// The check named by a failed or undecided pre-act check decides the category; no
// refusal gives FirstUseNoticeUnconfirmed.
telemetry::SafetyFailureKind safety_failure_category(const BlockReason& reason);

}  // namespace tarnwick::core
