#pragma once
// The telemetry worker's state and its operations: the queue file, kept while consent is
// "granted" in a build with a usage service and deleted whenever consent is not; events
// appended and saved one by one, and at most one upload thread that works through the
// queue 25 events at a time. Lives on the worker thread alone; the upload thread talks
// back only through the channel.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/actor/notices/health_entries.hpp"
#include "core/model/telemetry/telemetry_consent.hpp"
#include "src/persistence/domain_dir.hpp"
#include "src/persistence/file_system_port.hpp"
#include "src/telemetry/retry_policy.hpp"
#include "src/telemetry/telemetry_queue_document.hpp"
#include "src/telemetry/telemetry_sender.hpp"
#include "src/telemetry/worker_input.hpp"

namespace tarnwick::telemetry {

// Passes a degradation on to the core's health entries.
using Reporter = std::function<void(core::PlatformDegradation degradation)>;
// Writes one diagnostic line.
using DiagnosticWriter = std::function<void(std::string_view line)>;

class Owner {
 public:
  static constexpr std::size_t kBatchSize = 25;

  struct Parts {
    std::shared_ptr<WorkerChannel> outbox;  // cloned into each upload thread
    std::optional<TelemetrySender> sender;  // absent: nothing is queued or uploaded
    RetryPolicy policy;
    std::shared_ptr<persistence::DomainDir> dir;
    Reporter reporter;
    std::uint64_t generation = 0;  // the withdrawal count at start
    DiagnosticWriter write;
    persistence::FileSystemPort* fs = nullptr;  // the real file system when null
  };

  explicit Owner(Parts parts);
  // Stops a running upload and waits for it.
  ~Owner();
  Owner(const Owner&) = delete;
  Owner& operator=(const Owner&) = delete;

  // What the worker does first, once the data directory has been swept.
  void start(core::TelemetryConsent consent);
  void handle(Input input);

  void activate();
  void save();
  void flush();
  void discard();
  void finish_cycle(const std::vector<std::string>& event_ids);

 private:
  void on_consent(const Input::Consent& message);
  void on_event(Input::Event message);
  void on_cycle_done(Input::CycleDone message);
  void on_cycle_failed();

  Parts parts_;
  std::optional<TelemetryQueueDocument> queue_;
  std::uint64_t cycle_ = 0;
  std::uint64_t generation_ = 0;
  std::optional<std::jthread> in_flight_;
  bool failure_reported_ = false;
  core::TelemetryConsent consent_ = core::TelemetryConsent::Undecided;
  // A discard could not delete the file: the next activation must not load it again, or
  // a new grant would bring back the old installation id and the old period's events.
  bool stale_file_on_disk_ = false;
};

}  // namespace tarnwick::telemetry
