/*
 * Starts the four follower threads in member order, giving each its function and the core handle,
 * snapshot cell or app it works with.
 */
#include "src/shell/core_followers.hpp"

#include "src/shell/drivers/drive_drop_deadlines.hpp"
#include "src/shell/drivers/drive_scan_schedule.hpp"
#include "src/shell/native_theme.hpp"
#include "src/shell/snapshot_bridge.hpp"

namespace tarnwick::shell {

// A std::jthread copies its arguments; std::ref makes both threads use the caller's app.
CoreFollowers::CoreFollowers(platform::window_shell::AppHandle& app, const core::CoreHandle& core,
                             const std::shared_ptr<const core::SnapshotCell>& snapshots,
                             DriverTime time)
    : scan_schedule_(drive_scan_schedule, core, time),
      drop_deadlines_(drive_drop_deadlines, core, snapshots, time),
      bridge_(bridge_snapshots, std::ref(app), snapshots),
      theme_(native_theme::drive, std::ref(app), snapshots) {}

}  // namespace tarnwick::shell
