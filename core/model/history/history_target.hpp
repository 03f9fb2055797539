#pragma once
// The target of a drop history record: the session the Drop was aimed at, as it was
// remembered when the user chose it. It is a remembered target, written by the same
// writer as the last target: {"descriptor": {"key", "physical"}, "display": {...}}.

#include <string>

#include "core/model/registry/last_target.hpp"
#include "support/json_fwd.hpp"

namespace tarnwick::core {

using HistoryTarget = LastTargetRecord;

// Reads {"descriptor", "display"} (other keys are ignored, so they are not written back)
// or the two-element array [descriptor, display]; each part is read by its own reader.
support::JsonResult<HistoryTarget> read_history_target(const support::Json& value,
                                                       const std::string& path);

}  // namespace tarnwick::core
