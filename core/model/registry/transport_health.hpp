#pragma once
// The standing problems the scans of each transport report (a socket that refused
// access or timed out, an application that could not be reached, a missing executable,
// an adapter that does not answer, a transport forced on that is not there), worded for
// the settings window, with the time each transport and socket last scanned well and
// each transport's scan record. An observation keeps its health-entry id while it
// stands from scan to scan; one that comes back after it was gone gets a new id.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/model/sessions/scan_failure.hpp"
#include "core/model/sessions/scan_result.hpp"
#include "core/model/sessions/transport.hpp"
#include "core/model/settings/settings_enumerations.hpp"
#include "core/model/snapshot/health_entry.hpp"
#include "support/clock.hpp"

namespace tarnwick::core {

enum class StandingCause {
  ExecutableMissing,
  AdapterUnresponsive,
  ObservationUnavailable,
  GhosttyTargetMissing,
  GhosttyPermissionDenied,
  GhosttyUnsupportedApi,
  GhosttyObservationUnavailable,
};

// How the last scan of a transport went. Only `Unavailable` carries a cause.
struct ScanStanding {
  enum class State { NotYet, Complete, Degraded, Unavailable };
  State state = State::NotYet;
  std::optional<StandingCause> cause;

  bool operator==(const ScanStanding&) const = default;
};

struct ScanRecord {
  std::uint64_t settled_seq = 0;  // the standing sequence number it was written under
  ScanStanding standing;

  bool operator==(const ScanRecord&) const = default;
};

// What one observation is about. Sockets are compared component by component.
struct ObservationKey {
  std::optional<std::string> socket;  // none: the transport as a whole
  Transport transport = Transport::Tmux;
  HealthKind kind = HealthKind::TransportSocketUnreachable;

  bool operator==(const ObservationKey& other) const;
};

// The observations one scan raises, each with its optional detail; a key occurs once.
using NewObservations = std::vector<std::pair<ObservationKey, std::optional<std::string>>>;

struct RaisedObservation {
  ObservationKey key;
  std::string message;
  std::string user_action;
  std::uint64_t id = 0;

  bool operator==(const RaisedObservation&) const = default;
};

struct LastSuccess {
  Transport transport = Transport::Tmux;
  std::optional<std::string> socket;  // none: the transport as a whole
  support::Iso8601Instant at;

  bool operator==(const LastSuccess&) const = default;
};

// The message and user action of an observation.
struct HealthWording {
  std::string message;
  std::string user_action;

  bool operator==(const HealthWording&) const = default;
};

// The wording of a transport observation. Any kind outside the six transport kinds is
// a broken invariant.
HealthWording compose(const ObservationKey& key, const std::optional<std::string>& detail);
// The detect-only transport's wording, which names no socket, detail or transport.
HealthWording compose_detect_only(HealthKind kind);

bool is_transport_health_kind(HealthKind kind);

class TransportHealth {
 public:
  // The bookkeeping of one applied scan: last-success times, the scan's observations,
  // its scan record under the next standing sequence number, then `raise`.
  void record_scan(const ScanResult& scan, TransportActivation activation,
                   std::uint64_t& standing_seq, std::uint64_t& next_health_id);
  // A scan of the transport could not be carried out at all: raises the failure's
  // observation, without socket or detail, and records the transport as unavailable.
  void record_failure(Transport transport, ScanFailure failure, std::uint64_t& standing_seq,
                      std::uint64_t& next_health_id);
  // Makes the transport's raised observations equal to `observations`. Those raised
  // already keep their ids; new ones take the next ids of the shared counter.
  void raise(Transport transport, const NewObservations& observations,
             std::uint64_t& next_health_id);
  // Forgets the transport's observations, last-success times and scan record; true when
  // the number of raised observations changed.
  bool retire(Transport transport);
  // Forgets the transport's raised observations of one kind; true when there were any.
  bool withdraw(Transport transport, HealthKind kind);

  // One entry per raised observation, by ascending id.
  std::vector<HealthEntry> entries() const;

  const std::vector<RaisedObservation>& raised() const { return raised_; }
  const std::vector<LastSuccess>& last_success() const { return last_success_; }
  std::optional<support::Iso8601Instant> last_success_of(
      Transport transport, const std::optional<std::string>& socket) const;
  std::optional<ScanRecord> scan_record(Transport transport) const;

  bool operator==(const TransportHealth&) const = default;

 private:
  void set_last_success(Transport transport, const std::optional<std::string>& socket,
                        const support::Iso8601Instant& at);
  void set_scan_record(Transport transport, ScanStanding standing, std::uint64_t& standing_seq);

  std::vector<RaisedObservation> raised_;
  std::vector<LastSuccess> last_success_;
  std::array<std::optional<ScanRecord>, kTransportCount> scan_records_{};
};

// Replaces the transport entries of the core's health list by `transport_entries`
// (kept after the other entries, which keep their order); true when the list changed.
bool sync_transport_entries(std::vector<HealthEntry>& list,
                            const std::vector<HealthEntry>& transport_entries);

}  // namespace tarnwick::core
