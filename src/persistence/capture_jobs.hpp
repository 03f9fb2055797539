#pragma once
// The storage worker's jobs that work on the capture store rather than on one document:
// the start-up sweep, pinning and releasing the captures of a Drop, and the capture
// deletion History asks for.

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
core::PortOutcome delete_captures(StoreContext& context, const core::persist::DeleteCaptures& job);

}  // namespace tarnwick::persistence
