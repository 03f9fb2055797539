/*
 * Runs the updater's drive loop on its own thread, which the process's tasks keep, if the
 * environment has an update channel.
 */
#include "src/shell/start_update_driver.hpp"

#include <functional>
#include <thread>
#include <utility>

#include "src/updater/update_driver.hpp"

namespace tarnwick::shell {

// The thread holds `app` by reference, so `app` must outlive it; `core` is copied and `snapshots`
// moved in.
void start_update_driver(platform::window_shell::AppHandle& app, const SetupEnvironment& env,
                         const core::CoreHandle& core,
                         std::shared_ptr<const core::SnapshotCell> snapshots, ProcessTasks& tasks) {
  // Must come first: the channel is dereferenced below.
  if (!env.update.channel) return;
  updater::UpdateDriverEnvironment driver;
  driver.install = updater::production_install_environment(*env.update.channel, tasks.pool());
  driver.keep_build_markers = env.update.keep_build_markers;
  driver.client_seams = env.update.client_seams;
  tasks.keep(
      std::jthread(updater::drive, std::ref(app), core, std::move(snapshots), std::move(driver)));
}

}  // namespace tarnwick::shell
