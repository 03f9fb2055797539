#pragma once
// What a lane does when the core did not take one of its reports: it asks the core for
// a snapshot. No answer means the core has stopped, and the lane ends without a word;
// an answer means the report was lost while the core still runs, so the lane writes
// that it stays up (the core settles the drop on its own deadline) and goes on.
//
// Threading: called on the lane's own thread; waits for the core's answer.

#include <functional>
#include <optional>
#include <string_view>

#include "core/actor/loop/core_handle.hpp"
#include "core/model/snapshot/app_snapshot.hpp"
#include "src/transports/lane/report_failure.hpp"

namespace tarnwick::transports::lane {

// The core's current snapshot, none when the core cannot answer.
using SnapshotQuery = std::function<std::optional<core::AppSnapshot>()>;

// True when the core is gone. `kind` names the report in the line, such as
// "iTerm2 act" or "probe".
bool core_is_gone(const SnapshotQuery& snapshot, std::string_view kind);
bool core_is_gone(const core::CoreHandle& core, std::string_view kind);

// Whether a lane ends after the core did not take one of its reports, as `when` says;
// `kind` names the report in the line of AskWhetherCoreIsGone.
bool ends_after_lost_report(const core::CoreHandle& core, WhenReportFails when,
                            std::string_view kind);

}  // namespace tarnwick::transports::lane
