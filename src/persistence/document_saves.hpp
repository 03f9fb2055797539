#pragma once
// The storage worker's document saves: settings, aliases, the last target, the session
// slots and the history, each written whole by the atomic write with the directory flush,
// and the answer for a job that did not complete. A save whose file is in place but whose
// folder could not be flushed is told as saved, with what a power loss may take back.

#include <string_view>

#include "core/actor/loop/store_port.hpp"
#include "src/persistence/store_context.hpp"

namespace tarnwick::persistence {

// Whether the outcome leaves the document in its place on disk, flushed or not.
bool document_in_place(const core::PortOutcome& outcome);

// Writes "tarnwick: a storage operation did not complete: {failure}" to standard error.
void log_incomplete_job(std::string_view failure);

// Logs the failure and answers NotSaved with the interrupted sentence.
core::PortOutcome interrupted_store_outcome(std::string_view failure);

// Each sets `not_durable` when its answer is not Done.
core::PortOutcome save_settings(StoreContext& context, const core::Settings& settings);
core::PortOutcome save_aliases(StoreContext& context, const core::AliasesDocument& aliases);

// These leave `not_durable` to the caller. `refuse` drops the document unsaved.
core::PortOutcome persist_last_target(StoreContext& context,
                                      const core::LastTargetDocument& document, bool refuse);
core::PortOutcome persist_session_slots(StoreContext& context,
                                        const core::SessionSlotsDocument& document, bool refuse);
core::PortOutcome persist_history(StoreContext& context, const core::HistoryDocument& document,
                                  bool refuse);

}  // namespace tarnwick::persistence
