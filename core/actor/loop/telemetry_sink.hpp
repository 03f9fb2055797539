#pragma once
// The core's side of the telemetry queue: the sending end (64 places) and the counter of
// consent withdrawals, which the telemetry worker reads from its own thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "core/model/telemetry/telemetry_event.hpp"
#include "support/clock.hpp"
#include "support/concurrency/bounded_queue.hpp"

namespace tarnwick::core {

// How many times usage-data consent was withdrawn in this run. Copies share one count.
class ConsentWithdrawals {
 public:
  ConsentWithdrawals() : count_(std::make_shared<std::atomic<std::uint64_t>>(0)) {}

  std::uint64_t get() const { return count_->load(std::memory_order_seq_cst); }
  void increment() { count_->fetch_add(1, std::memory_order_seq_cst); }

 private:
  std::shared_ptr<std::atomic<std::uint64_t>> count_;
};

struct TelemetryRequest {
  support::Iso8601Instant at;
  std::uint64_t consent_generation = 0;  // ConsentWithdrawals when the event was emitted
  telemetry::TelemetryEventKind event;

  bool operator==(const TelemetryRequest&) const = default;
};

using TelemetryQueue = support::BoundedQueue<TelemetryRequest>;

struct TelemetrySink {
  static constexpr std::size_t kQueueCapacity = 64;

  std::shared_ptr<TelemetryQueue> queue;
  ConsentWithdrawals withdrawals;
};

// The sink for the core, and the queue's receiving side for the telemetry worker (which
// takes a copy of the sink's counter as well).
inline std::pair<TelemetrySink, std::shared_ptr<TelemetryQueue>> telemetry_channel() {
  auto queue = std::make_shared<TelemetryQueue>(TelemetrySink::kQueueCapacity);
  return {TelemetrySink{queue, ConsentWithdrawals{}}, queue};
}

}  // namespace tarnwick::core
