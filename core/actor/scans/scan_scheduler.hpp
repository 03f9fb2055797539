#pragma once
// When each local transport is scanned next. One slot per scheduled transport, in the
// order the slots were made; a slot is idle or has one scan in flight under an epoch.
// A tick that finds the previous scan still out backs the slot off by 2^min(misses, 3)
// periods. Plain data owned by the core actor; the clock is passed in.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "core/model/sessions/scan_result.hpp"
#include "core/model/sessions/transport.hpp"
#include "core/model/settings/settings.hpp"
#include "support/clock.hpp"

namespace tarnwick::core {

struct TransportSlot {
  std::optional<ScanEpoch> in_flight;  // the scan awaiting its report
  support::MonotonicInstant next_due;
  std::optional<support::MonotonicInstant> last_priority_at;
  std::uint32_t misses = 0;  // saturating

  bool operator==(const TransportSlot&) const = default;
};

struct ScanTick {
  enum class Kind { Dispatch, Priority, Missed, NotDue, NoSlot };
  Kind kind = Kind::NoSlot;
  ScanEpoch epoch = 0;
  Transport transport = Transport::Tmux;

  bool operator==(const ScanTick&) const = default;
};

// How handing one scan to the scan queue went.
enum class ScanDispatch { Dispatched, QueueFull, QueueClosed };

// The answer to a priority scan request.
enum class ScanTrigger { Dispatched, Skipped, QueueFull, QueueClosed, NoSlot };

// The transport's activation setting; `auto` for transports without one.
TransportActivation activation_of(const Settings& settings, Transport transport);

// `period` multiplied by 2^min(misses, 3), saturating instead of overflowing.
std::chrono::nanoseconds backed_off(std::chrono::nanoseconds period, std::uint32_t misses);

// The scan period of a transport: 20 s for the AppleScript lanes and detect-only, else
// the larger of 2 s per two sockets queried and 2 s per 200 registered sessions.
std::chrono::seconds scan_period(Transport transport, std::uint64_t socket_count,
                                 std::uint64_t registered_sessions);

class ScanScheduler {
 public:
  ScanScheduler() = default;
  // A slot for every lane whose transport is not forced off, in lane order, first due at
  // `start`; no slot without a start instant.
  ScanScheduler(std::vector<Transport> lanes, const Settings& settings,
                std::optional<support::MonotonicInstant> start);

  ScanTick on_tick(support::MonotonicInstant now, Transport transport,
                   std::chrono::nanoseconds period);
  // The next epoch, recorded as the latest; saturates at the largest value.
  ScanEpoch next_epoch();

  TransportSlot* slot(Transport transport);
  const TransportSlot* slot(Transport transport) const;
  void add_slot(Transport transport, support::MonotonicInstant due);
  void remove_slot(Transport transport);
  std::vector<Transport> slot_transports() const;
  std::optional<support::MonotonicInstant> earliest_due() const;

  const std::vector<Transport>& lanes() const { return lanes_; }
  ScanEpoch last_epoch() const { return last_epoch_; }

 private:
  std::vector<std::pair<Transport, TransportSlot>> slots_;
  ScanEpoch last_epoch_ = 0;
  std::vector<Transport> lanes_;
};

// Counted only, for diagnostics.
struct ScanStatistics {
  std::uint64_t dispatched = 0;
  std::uint64_t not_queued = 0;
  std::uint64_t stale = 0;
  std::uint64_t applied = 0;
  std::uint64_t refused = 0;
  std::uint64_t reclaimed = 0;

  bool operator==(const ScanStatistics&) const = default;
};

// The core's scan bookkeeping besides the outstanding-request table.
struct ScanSchedule {
  ScanScheduler scheduler;
  // The socket count of each transport's last accepted report; missing counts as 1.
  std::map<Transport, std::uint64_t> scanned_socket_counts;
  ScanStatistics statistics;

  // max(1, the transport's count).
  std::uint64_t socket_count(Transport transport) const;
};

}  // namespace tarnwick::core
