#pragma once
// The HUD's place in the setup sequence: builds the resident HUD window, hands the
// capture pipeline the HUD's hooks around an interactive capture, and starts the
// presentation driver on the published snapshots.
//
// Threading: call on the main thread during setup; the returned thread runs the driver
// until the snapshot cell closes or the thread is asked to stop (destroying it joins).

#include <memory>
#include <thread>

#include "core/actor/loop/snapshot_cell.hpp"
#include "platform/window_shell/app_handle.hpp"

namespace tarnwick::windows::hud_window {

// `app` must outlive the returned thread.
std::jthread setup_and_drive(platform::window_shell::AppHandle& app,
                             std::shared_ptr<const core::SnapshotCell> snapshots);

}  // namespace tarnwick::windows::hud_window
