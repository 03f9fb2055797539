#pragma once
// The core's short log of notable events: captures started, cancelled or ignored, Drops
// cancelled or stopped by a safety check, an abnormal end of the previous run. It keeps
// the newest 256; sequence numbers keep growing across evictions.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/actor/drop/block_reason.hpp"
#include "core/actor/loop/id_counter.hpp"
#include "core/model/telemetry/telemetry_event.hpp"

namespace tarnwick::core {

namespace domain_event {
struct AbnormalTermination {
  bool operator==(const AbnormalTermination&) const = default;
};
struct CaptureStarted {
  bool operator==(const CaptureStarted&) const = default;
};
struct CaptureCancelled {
  bool operator==(const CaptureCancelled&) const = default;
};
struct CaptureIgnored {
  bool operator==(const CaptureIgnored&) const = default;
};
struct DropCancelled {
  bool operator==(const DropCancelled&) const = default;
};
// A validation point stopped the Drop before an act.
struct SafetyBlocked {
  BlockReason::Kind reason = BlockReason::Kind::Mismatch;
  std::optional<Check> check;               // for the reasons that name a check
  std::optional<std::uint32_t> elapsed_ms;  // a check that timed out: how long it was out
  // The usage-data category of the block: never the value the check looked at.
  telemetry::SafetyFailureKind failure_category = telemetry::SafetyFailureKind::Other;
  bool operator==(const SafetyBlocked&) const = default;
};
}  // namespace domain_event

using DomainEventKind =
    std::variant<domain_event::AbnormalTermination, domain_event::CaptureStarted,
                 domain_event::CaptureCancelled, domain_event::CaptureIgnored,
                 domain_event::DropCancelled, domain_event::SafetyBlocked>;

struct DomainEvent {
  std::string at;                   // the reporter's local RFC 3339 time, as given
  std::optional<std::string> drop;  // "drop-N" of the Drop it belongs to
  DomainEventKind kind;
  std::uint64_t sequence = 0;

  bool operator==(const DomainEvent&) const = default;
};

class DomainEventLog {
 public:
  static constexpr std::size_t kCapacity = 256;

  explicit DomainEventLog(std::uint64_t first_sequence = 0)
      : sequences_("domain event sequence overflow: the sequence is strictly monotonic (AD-19)",
                   first_sequence) {}

  void emit(std::string at, std::optional<std::string> drop, DomainEventKind kind);

  // The held events, oldest first (a copy).
  std::vector<DomainEvent> events() const { return {ring_.begin(), ring_.end()}; }
  std::uint64_t emitted() const { return emitted_; }
  std::uint64_t evicted() const { return evicted_; }

 private:
  std::deque<DomainEvent> ring_;
  IdCounter sequences_;
  std::uint64_t emitted_ = 0;
  std::uint64_t evicted_ = 0;
};

}  // namespace tarnwick::core
