#pragma once
// The theme follower: keeps the application's window appearance in line with the
// appearance setting ("dark", "light", or "system": no forced appearance, the windows
// follow the system's). It applies the current snapshot's setting, then every change of
// it; snapshots that leave the setting as it was set nothing. It ends when the snapshot
// cell closes or its stop is requested. One thread for the whole run; it only reads
// snapshots.

#include <memory>
#include <stop_token>

#include "core/actor/loop/snapshot_cell.hpp"
#include "platform/window_shell/app_handle.hpp"

namespace tarnwick::shell::native_theme {

void drive(std::stop_token stop, platform::window_shell::AppHandle& app,
           std::shared_ptr<const core::SnapshotCell> snapshots);

}  // namespace tarnwick::shell::native_theme
