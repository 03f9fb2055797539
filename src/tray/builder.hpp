#pragma once
// The menu driver: installs the menu-bar menu once the application runs, and, while no
// installation has succeeded, tries again after every change of the published snapshot;
// after one success it never rebuilds the menu. It reads every snapshot but uses nothing
// of it. One thread for the whole run; it ends when the snapshot cell closes or its stop
// is requested.

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "core/actor/loop/snapshot_cell.hpp"
#include "platform/window_shell/app_handle.hpp"
#include "support/result.hpp"

namespace tarnwick::tray::builder {

using ApplyMenu =
    std::function<support::Result<void, std::string>(platform::window_shell::AppHandle& app)>;

void drive(std::stop_token stop, platform::window_shell::AppHandle& app,
           std::shared_ptr<const core::SnapshotCell> snapshots);
// The same with another installation (a test's stand-in).
void drive_with(std::stop_token stop, platform::window_shell::AppHandle& app,
                std::shared_ptr<const core::SnapshotCell> snapshots, const ApplyMenu& apply);

}  // namespace tarnwick::tray::builder
