#pragma once
// The storage worker's jobs that work on the capture store rather than on one document:
// the start-up sweep, pinning and releasing the captures of a Drop, and the capture
// deletion History asks for. Each calls the context's `between_steps` before each of its
// blocking steps.

#include <cstddef>

#include "core/actor/loop/store_port.hpp"
#include "src/persistence/store_context.hpp"

namespace tarnwick::persistence {

// Plan records removed per blocking job of a deletion.
inline constexpr std::size_t kDeletionBatchSize = 256;

core::PortOutcome run_startup_sweep(StoreContext& context, const core::persist::StartupSweep& job);
core::PortOutcome pin_captures(StoreContext& context, const core::persist::PinCaptures& job);
core::PortOutcome release_captures(StoreContext& context,
                                   const core::persist::ReleaseCaptures& job);
// A deletion in two parts. First, served with the document saves, the history document it
// carries (if any) is saved: true when it was (a save whose folder could not be flushed
// counts, and leaves the run not durable), or when there was none. Then, in its turn,
// the captures are planned and deleted, and the outcome goes on the ticket.
bool save_deletion_history(StoreContext& context, const core::CaptureDeletionWork& work);
core::PortOutcome delete_captures(StoreContext& context, const core::persist::DeleteCaptures& job,
                                  bool history_saved);

}  // namespace tarnwick::persistence
