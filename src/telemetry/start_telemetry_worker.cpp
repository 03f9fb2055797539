/*
 * Joins the production sender and retry policy to a health reporter bound to the application, and
 * returns the threads that PendingAdapter::spawn starts with them.
 */
#include "src/telemetry/start_telemetry_worker.hpp"

#include "src/telemetry/health_reporter.hpp"

namespace tarnwick::telemetry {

std::unique_ptr<TelemetryThreads> start_telemetry_worker(
    platform::window_shell::AppHandle& app, PendingAdapter adapter,
    std::shared_ptr<const core::SnapshotCell> snapshots) {
  return PendingAdapter::spawn(
      std::move(adapter), std::move(snapshots), health_reporter(app),
      WorkerSetup{TelemetrySender::production(), RetryPolicy::production(), {}, nullptr});
}

}  // namespace tarnwick::telemetry
