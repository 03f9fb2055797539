#pragma once
// The one path of plan_history_deletion and delete_history: the request goes to the
// core, which either refuses it or hands back the queue on which the storage worker
// answers with the deletion's outcome; the command waits on that queue, without a time
// limit, and builds its answer from the core's counts and the outcome. Blocking; runs
// on a command thread.

#include "core/actor/loop/core_handle.hpp"
#include "core/actor/requests/capture_deletion.hpp"
#include "core/actor/requests/history_deletion_reply.hpp"
#include "core/model/history/history_deletion_report.hpp"
#include "src/shell/command_dispatcher.hpp"
#include "support/clock.hpp"

namespace tarnwick::commands::history {

enum class DeletionMode { Plan, Delete };

// What the core counted in the history, with the storage worker's outcome.
core::HistoryDeletionPreview preview_of(const core::HistoryDeletionStarted& started,
                                        const core::CaptureDeletionOutcome& outcome);
core::HistoryDeletionResult result_of(const core::HistoryDeletionStarted& started,
                                      const core::CaptureDeletionOutcome& outcome);

shell::CommandReply run_history_deletion(const core::CoreHandle& core,
                                         const support::ClockPort& clock,
                                         core::HistoryDeletionRequest request, DeletionMode mode);

// Registers `name` to run the path in `mode` with the page's "request".
void register_history_deletion(shell::CommandBodies& bodies, std::string_view name,
                               DeletionMode mode, std::shared_ptr<const support::ClockPort> clock);

}  // namespace tarnwick::commands::history
