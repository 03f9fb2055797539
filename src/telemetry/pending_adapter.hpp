#pragma once
// Starting usage sharing: what the shell hands over (the data directory, the receiving
// end of the core's telemetry queue and the shared withdrawal counter) and the start
// itself: the worker thread "tarnwick-telemetry", which alone reads and writes
// "telemetry-queue.json", then the request forwarder and the consent observer that feed
// it. The returned threads run until the handle is destroyed, which stops and joins them.
// Start once, from one thread.

#include <memory>
#include <optional>
#include <thread>

#include "core/actor/loop/snapshot_cell.hpp"
#include "core/actor/loop/telemetry_sink.hpp"
#include "src/persistence/domain_dir.hpp"
#include "src/telemetry/owner.hpp"
#include "src/telemetry/retry_policy.hpp"
#include "src/telemetry/telemetry_sender.hpp"
#include "src/telemetry/worker_input.hpp"

namespace tarnwick::telemetry {

// The running worker and its two feeders.
class TelemetryThreads {
 public:
  TelemetryThreads() = default;
  TelemetryThreads(std::shared_ptr<core::TelemetryQueue> requests,
                   std::shared_ptr<WorkerChannel> channel, std::jthread worker,
                   std::jthread forwarder, std::jthread observer);
  // Closes the core's telemetry queue and the worker's channel, stops the observer and
  // the worker (and with it a running upload), and joins them.
  ~TelemetryThreads();
  TelemetryThreads(const TelemetryThreads&) = delete;
  TelemetryThreads& operator=(const TelemetryThreads&) = delete;

  // False when the worker thread could not be started (usage sharing is off this run).
  bool running() const { return worker_.joinable(); }

 private:
  std::shared_ptr<core::TelemetryQueue> requests_;
  std::shared_ptr<WorkerChannel> channel_;
  std::jthread worker_;
  std::jthread forwarder_;
  std::jthread observer_;
};

// How the worker uploads, and where its lines and files go; the application takes the
// production sender and policy, tests a scripted or loopback sender and a short policy.
struct WorkerSetup {
  std::optional<TelemetrySender> sender;  // absent: nothing is queued, nothing leaves the machine
  RetryPolicy policy = RetryPolicy::production();
  DiagnosticWriter write;                     // standard error when empty
  persistence::FileSystemPort* fs = nullptr;  // the real file system when null
};

struct PendingAdapter {
  std::shared_ptr<persistence::DomainDir> dir;
  std::shared_ptr<core::TelemetryQueue> requests;  // the receiving end of telemetry_channel
  core::ConsentWithdrawals withdrawals;            // a copy of the core's counter

  // Reads the start consent from `snapshots` and the withdrawal count, starts the worker
  // thread, then the forwarder and the consent observer. When the worker thread cannot
  // start it prints so and closes the core's telemetry queue: nothing runs.
  static std::unique_ptr<TelemetryThreads> spawn(
      PendingAdapter adapter, std::shared_ptr<const core::SnapshotCell> snapshots,
      Reporter reporter, WorkerSetup setup);
};

}  // namespace tarnwick::telemetry
