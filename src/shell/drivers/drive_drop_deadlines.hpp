#pragma once
// The drop-deadline driver: the core owns no timers, so this thread ticks it when the
// earliest pending deadline (a Drop's, an SSH upload's, a session jump's) comes. It
// ticks, then waits for that deadline or the next published snapshot, whichever comes
// first, and ticks again: a change may bring a nearer deadline than the one it waits
// for. With no deadline pending it waits for the next snapshot only, so an idle
// application gets no ticks. It ends when the core cannot be reached, the snapshot cell
// closes or its stop is requested. One thread for the whole run.

#include <memory>
#include <stop_token>

#include "core/actor/loop/core_handle.hpp"
#include "core/actor/loop/snapshot_cell.hpp"
#include "src/shell/drivers/driver_time.hpp"

namespace tarnwick::shell {

void drive_drop_deadlines(std::stop_token stop, core::CoreHandle core,
                          std::shared_ptr<const core::SnapshotCell> snapshots, DriverTime time);

}  // namespace tarnwick::shell
