#pragma once
// The threads that follow the core for the whole run: the scan-schedule and drop-deadline
// drivers, the snapshot bridge and the theme follower. Started together once the core
// runs; each ends by itself when the core or its snapshot cell goes. Destroying this
// requests every one to stop and joins it, so that teardown stops the core only after
// them. Owned by one thread.

#include <memory>
#include <thread>

#include "core/actor/loop/core_handle.hpp"
#include "core/actor/loop/snapshot_cell.hpp"
#include "platform/window_shell/app_handle.hpp"
#include "src/shell/drivers/driver_time.hpp"

namespace tarnwick::shell {

class CoreFollowers {
 public:
  // `app` must outlive this.
  CoreFollowers(platform::window_shell::AppHandle& app, const core::CoreHandle& core,
                const std::shared_ptr<const core::SnapshotCell>& snapshots, DriverTime time);

 private:
  std::jthread scan_schedule_;
  std::jthread drop_deadlines_;
  std::jthread bridge_;
  std::jthread theme_;
};

}  // namespace tarnwick::shell
