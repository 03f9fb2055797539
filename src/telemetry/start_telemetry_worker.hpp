#pragma once
// The one call that starts usage sharing in the application, made once by setup after the
// core actor task has started. Keep the result for the whole run: destroying it stops the
// worker and its feeders. Call from the setup thread.

#include <memory>

#include "core/actor/loop/snapshot_cell.hpp"
#include "platform/window_shell/app_handle.hpp"
#include "src/telemetry/pending_adapter.hpp"

namespace tarnwick::telemetry {

// `app`: the application, whose managed core handle receives the health entries (it must
// outlive the result). `adapter`: the data directory handle (the one the start-up sweep
// opens), the receiving end and the counter that core::telemetry_channel() made, whose
// sink went to the core. `snapshots`: the core's snapshot cell. Uploads go to this
// build's usage-data service with the production retry policy; a build without one
// queues nothing and sends nothing.
std::unique_ptr<TelemetryThreads> start_telemetry_worker(
    platform::window_shell::AppHandle& app, PendingAdapter adapter,
    std::shared_ptr<const core::SnapshotCell> snapshots);

}  // namespace tarnwick::telemetry
