#include "src/shell/health_promotion.hpp"

#include "core/actor/loop/core_handle.hpp"

namespace tarnwick::shell::health {

void promote(platform::window_shell::AppHandle& app, core::PlatformDegradation degradation,
             const LineWriter& write) {
  const core::CoreHandle* core = app.try_state<core::CoreHandle>();
  if (core == nullptr) {
    write(
        "tarnwick: a degradation could not be promoted to health because the core is not "
        "wired: " +
        degradation.message);
    return;
  }
  // The core publishes the entry itself; an offline core, or a shell that is shutting
  // down and starts no more tasks, leaves nothing to tell.
  app.spawn([core = *core, degradation = std::move(degradation)]() mutable {
    core.report_platform_degraded(std::move(degradation));
  });
}

}  // namespace tarnwick::shell::health
