/*
 * Wraps the shell's health promotion in a callable that keeps a reference to `app`, not a copy.
 */
#include "src/telemetry/health_reporter.hpp"

#include "src/shell/health_promotion.hpp"

namespace tarnwick::telemetry {

Reporter health_reporter(platform::window_shell::AppHandle& app) {
  return [&app](core::PlatformDegradation degradation) {
    shell::health::promote(app, std::move(degradation));
  };
}

}  // namespace tarnwick::telemetry
