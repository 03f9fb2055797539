#pragma once
// The snapshot bridge: the only way the core's state reaches the pages. It emits the
// current snapshot as "state-snapshot" to every page, then every newer one. Revisions
// published while a delivery is under way fold into the next delivery, so a page may
// skip revisions but never receives an older one after a newer one. A run of failed
// deliveries is said once on standard error, and its end with how many there were. It
// ends when the snapshot cell closes or its stop is requested. One thread for the whole
// run; it only reads snapshots.

#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "core/actor/loop/snapshot_cell.hpp"
#include "platform/window_shell/app_handle.hpp"
#include "src/shell/drivers/diagnostic_line.hpp"
#include "support/result.hpp"

namespace tarnwick::shell {

// Hands one snapshot to every page; the error text when it could not.
using SnapshotDelivery =
    std::function<support::Result<void, std::string>(const core::AppSnapshot& snapshot)>;

// Emits "state-snapshot" with the snapshot's JSON form to every page of `app`. The
// loopback shell queues the event for each page and drops a page that stops reading, so
// this delivery itself does not fail.
SnapshotDelivery emit_to_pages(platform::window_shell::AppHandle& app);

void bridge_snapshots(std::stop_token stop, platform::window_shell::AppHandle& app,
                      std::shared_ptr<const core::SnapshotCell> snapshots);

// The same with the delivery and the line writer given.
void bridge_snapshots_with(std::stop_token stop, const core::SnapshotCell& snapshots,
                           const SnapshotDelivery& deliver,
                           const LineWriter& write = write_diagnostic_line);

}  // namespace tarnwick::shell
