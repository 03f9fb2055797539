#pragma once
// Setup's last step: in a build with an update channel, the update driver on a thread of
// its own, kept with the process's tasks (which join it at exit); in a build without one
// nothing starts, so no check is made and no request is sent. Runs on the setup thread.

#include <memory>

#include "core/actor/loop/core_handle.hpp"
#include "core/actor/loop/snapshot_cell.hpp"
#include "platform/window_shell/app_handle.hpp"
#include "src/shell/setup_sequence.hpp"

namespace tarnwick::shell {

void start_update_driver(platform::window_shell::AppHandle& app, const SetupEnvironment& env,
                         const core::CoreHandle& core,
                         std::shared_ptr<const core::SnapshotCell> snapshots, ProcessTasks& tasks);

}  // namespace tarnwick::shell
