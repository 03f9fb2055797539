#pragma once
// The usage-data category of a safety block: which kind of check stopped a Drop, never
// the value the check looked at.

#include <string_view>

#include "core/actor/block_reason.hpp"

namespace tarnwick::core {

// "sessionMissing", "agentMissing", "identityConflict", "inputBlocked",
// "agentStateBlocked" or "other".
std::string_view safety_failure_category(const BlockReason& reason);

}  // namespace tarnwick::core
