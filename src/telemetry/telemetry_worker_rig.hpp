#pragma once
// Test helper: the telemetry worker started through PendingAdapter::spawn on a fresh data
// directory, with a snapshot cell whose consent the test changes as the core would (the
// withdrawal count raised before the snapshot that loses consent), the core's sending end
// of the request queue, and the lines and health reports the worker made.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/actor/loop/snapshot_cell.hpp"
#include "core/actor/loop/telemetry_sink.hpp"
#include "src/persistence/file_system_port.hpp"
#include "src/persistence/test_data_dir.hpp"
#include "src/telemetry/pending_adapter.hpp"
#include "support/json.hpp"
#include "support/json_parse.hpp"

namespace tarnwick::telemetry::testing {

// Short waits, so that back-off between attempts costs milliseconds.
inline RetryPolicy quick_policy(std::uint32_t attempts = 1) {
  using namespace std::chrono_literals;
  return RetryPolicy::try_from({.base_delay = 10ms,
                                .max_delay = 40ms,
                                .request_allowance = 50ms,
                                .budget = 2s,
                                .multiplier = 2,
                                .max_attempts = attempts})
      .value();
}

inline const core::telemetry::TelemetryEventKind kAbnormalExit{
    core::telemetry::TelemetryEventKind::AbnormalExitDetected{}};

// Polls `done` until it holds or ten seconds pass.
inline bool eventually(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A queue file of `items` events "old-0", "old-1", ... in compact JSON.
inline std::string queue_file(const std::string& install_id, std::size_t items,
                              const std::string& occurred_at = "2024-02-29T00:00:00Z",
                              const std::string& extra = "") {
  std::string text = R"({"schemaVersion":1,"installId":")" + install_id + R"(","items":[)";
  for (std::size_t i = 0; i < items; ++i) {
    if (i > 0) text += ",";
    text += R"({"eventId":"old-)" + std::to_string(i) + R"(","occurredAt":")" + occurred_at +
            R"(","event":{"kind":"abnormalExitDetected"})" + extra + "}";
  }
  return text + "]}";
}

// The event ids of one uploaded body.
inline std::vector<std::string> sent_ids(std::string_view body_text) {
  std::vector<std::string> ids;
  auto body = support::parse_json(body_text);
  if (!body) return ids;
  for (const auto& event : (*body)["events"]) ids.push_back(event["eventId"].get<std::string>());
  return ids;
}

// Deletion of the queue file fails; everything else is the real file system.
class UndeletableQueue : public persistence::FileSystemPort {
 public:
  std::error_code remove(int folder, const std::string& name) override {
    if (name == "telemetry-queue.json") {
      return std::make_error_code(std::errc::device_or_resource_busy);
    }
    return persistence::FileSystemPort::remove(folder, name);
  }
};

class WorkerRig {
 public:
  explicit WorkerRig(core::TelemetryConsent consent)
      : cell_(std::make_shared<core::SnapshotCell>(with_consent(consent))) {
    auto [sink, requests] = core::telemetry_channel();
    sink_ = sink;
    requests_ = requests;
  }

  persistence::testing::TestDataDir data;

  // Starts the worker with `sender` (none: queue only); the gate is opened unless told.
  void start(std::optional<TelemetrySender> sender, RetryPolicy policy = quick_policy(),
             bool swept = true, persistence::FileSystemPort* fs = nullptr) {
    threads_ = PendingAdapter::spawn(
        PendingAdapter{data_dir_handle(), requests_, sink_.withdrawals}, cell_,
        [this](core::PlatformDegradation degradation) {
          std::lock_guard lock(mutex_);
          reports_.push_back(std::move(degradation));
        },
        WorkerSetup{std::move(sender), policy,
                    [this](std::string_view line) {
                      std::lock_guard lock(mutex_);
                      lines_.emplace_back(line);
                    },
                    fs});
    if (swept) data.dir().mark_swept();
  }
  void stop() { threads_.reset(); }

  // As the core publishes: a withdrawal is counted before the snapshot that shows it.
  void set_consent(core::TelemetryConsent consent) {
    auto current = cell_->read().value;
    if (current->settings.telemetry_consent == core::TelemetryConsent::Granted &&
        consent != core::TelemetryConsent::Granted) {
      sink_.withdrawals.increment();
    }
    core::AppSnapshot next = *current;
    next.revision += 1;
    next.settings.telemetry_consent = consent;
    cell_->publish(std::move(next));
  }
  // Publishes a snapshot that changes nothing the worker watches.
  void publish_unrelated() {
    core::AppSnapshot next = *cell_->read().value;
    next.revision += 1;
    cell_->publish(std::move(next));
  }
  std::uint64_t generation() const { return sink_.withdrawals.get(); }
  void emit(std::string at = "2024-03-01T01:30:00+02:00") { emit_stamped(generation(), at); }
  void emit_stamped(std::uint64_t generation, std::string at = "2024-03-01T01:30:00+02:00") {
    ASSERT_TRUE(sink_.queue->send(core::TelemetryRequest{at, generation, kAbnormalExit}));
  }

  bool file_exists() const { return data.exists("telemetry-queue.json"); }
  // The queue file, or null when it is absent or not JSON yet.
  // The queue file as it stands, or null when there is none. The worker may delete the file
  // at any moment (a withdrawal), so a missing file is an answer here, never a failure.
  support::Json file() const {
    std::ifstream in(data.file("telemetry-queue.json"), std::ios::binary);
    if (!in) return nullptr;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    auto parsed = support::parse_json(bytes.str());
    return parsed ? *parsed : support::Json(nullptr);
  }
  std::size_t item_count() const {
    support::Json queue = file();
    return queue.is_object() ? queue["items"].size() : 0;
  }
  std::string install_id() const {
    support::Json queue = file();
    return queue.is_object() ? queue["installId"].get<std::string>() : "";
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::vector<core::PlatformDegradation> reports() const {
    std::lock_guard lock(mutex_);
    return reports_;
  }

 private:
  static core::AppSnapshot with_consent(core::TelemetryConsent consent) {
    core::AppSnapshot snapshot;
    snapshot.settings.telemetry_consent = consent;
    return snapshot;
  }
  std::shared_ptr<persistence::DomainDir> data_dir_handle() {
    // The rig's folder outlives the worker; the handle shares nothing else.
    return std::shared_ptr<persistence::DomainDir>(&data.dir(), [](persistence::DomainDir*) {});
  }

  std::shared_ptr<core::SnapshotCell> cell_;
  core::TelemetrySink sink_;
  std::shared_ptr<core::TelemetryQueue> requests_;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<core::PlatformDegradation> reports_;
  std::unique_ptr<TelemetryThreads> threads_;
};

}  // namespace tarnwick::telemetry::testing
