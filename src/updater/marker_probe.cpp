// A program that carries the build markers of the update channel it is linked with, and
// nothing else that looks like one, so that a test can read them back from its file. As
// in the application, only the update driver references the markers: it runs here
// against a core that has already stopped, so it ends at its first poll.
#include <memory>

#include "core/actor/loop/core_handle.hpp"
#include "core/actor/loop/snapshot_cell.hpp"
#include "platform/window_shell/fake_app_handle.hpp"
#include "src/updater/build_channel.hpp"
#include "src/updater/update_driver.hpp"

int main() {
  namespace core = tarnwick::core;
  namespace updater = tarnwick::updater;
  auto stopped_core = std::make_shared<core::CoreQueue>(core::kCoreQueueCapacity);
  stopped_core->close();
  tarnwick::platform::window_shell::FakeAppHandle app;
  updater::UpdateDriverEnvironment environment;
  environment.keep_build_markers = updater::keep_build_markers;
  updater::drive({}, app, core::CoreHandle(stopped_core),
                 std::make_shared<core::SnapshotCell>(core::AppSnapshot{}), std::move(environment));
  return 0;
}
