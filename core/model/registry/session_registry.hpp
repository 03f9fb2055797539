#pragma once
// The core's memory of every listed terminal session. Each applied scan registers the
// sessions it found, keeps a session's key while the same server or application
// instance reports it, gives a new generation to a new session behind a reused id,
// forgets sessions no longer reported, marks ids two sessions claim as ambiguous, judges
// each session and keeps the transport's health. Plain data: no input or output.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/agents/aliases_document.hpp"
#include "core/model/core_error.hpp"
#include "core/model/registry/session_judgement.hpp"
#include "core/model/registry/session_merge.hpp"
#include "core/model/registry/transport_health.hpp"
#include "core/model/sessions/guard_check_answer.hpp"
#include "core/model/sessions/physical_identity.hpp"
#include "core/model/sessions/scan_result.hpp"
#include "core/model/sessions/session_key.hpp"
#include "core/model/sessions/session_observation.hpp"
#include "core/model/sessions/tmux_client.hpp"
#include "core/model/settings/settings_enumerations.hpp"
#include "core/model/snapshot/health_entry.hpp"
#include "support/clock.hpp"
#include "support/result.hpp"

namespace tarnwick::core {

struct RegisteredSession {
  SessionObservation observation;  // the facts of the scan that last saw it
  SessionKey key;
  support::Iso8601Instant last_seen;
  SessionJudgement judgement;

  bool operator==(const RegisteredSession&) const = default;
};

// What one applied scan changed; each list ordered by id bytes.
struct SessionDiff {
  std::vector<SessionKey> added;     // registered under a new generation
  std::vector<SessionKey> removed;   // not continued by any observation of the scan
  std::vector<SessionKey> retained;  // seen again under their previous key
  std::vector<SessionKey> changed;   // retained, and the row reads differently

  bool operator==(const SessionDiff&) const = default;
};

// A scan not newer than the last applied scan of its transport.
struct StaleScan {
  ScanEpoch epoch = 0;     // the scan's
  ScanEpoch recorded = 0;  // the transport's last applied

  bool operator==(const StaleScan&) const = default;
};

// Why a key is not current; the message is shown to the user as it is.
struct SessionRefusal {
  std::string message;

  bool operator==(const SessionRefusal&) const = default;
};

// Where a new tmux client attaches to show a pane's session.
struct TmuxAttachTarget {
  std::string socket_path;
  std::string session_name;

  bool operator==(const TmuxAttachTarget&) const = default;
};

// The row fields every kind of observation gives.
std::string_view observed_title(const SessionObservation& observation);
std::string_view observed_command(const SessionObservation& observation);
std::string_view observed_cwd(const SessionObservation& observation);
bool observed_pane_dead(const SessionObservation& observation);
// The canonical terminal device of the observation, none when it has none.
std::optional<std::string> registered_tty(const SessionObservation& observation);

// Ids ordered by their bytes, a prefix first; stable.
void sort_keys(std::vector<SessionKey>& keys);

class SessionRegistry {
 public:
  // Applies the scan (consuming it) and answers what changed, or refuses a scan whose
  // epoch is not newer than its transport's last. `next_health_id` is the core's shared
  // health-entry counter. The panes of the SSH hosts in `unanswered_hosts` stay as they
  // were last seen: the scan did not reach those hosts, so it cannot tell they ended.
  support::Result<SessionDiff, StaleScan> apply_scan_under(
      ScanResult scan, TransportActivation activation, std::uint64_t& next_health_id,
      const std::vector<std::string>& unanswered_hosts = {});
  // A scan of the transport could not be carried out at all. Sessions are not touched.
  void observe_transport_failure(Transport transport, ScanFailure failure,
                                 std::uint64_t& next_health_id);
  // The user switched the transport off. The epoch is kept. True when anything visible
  // changed.
  bool retire_transport(Transport transport);
  // Forgets the transport's raised health observations of one kind; true when there
  // were any.
  bool withdraw_health(Transport transport, HealthKind kind);
  // The SSH host was removed; true when sessions were removed.
  bool remove_remote_alias(std::string_view alias);

  // Success when a session is registered under the key's id, transport and generation.
  support::Result<void, SessionRefusal> resolve(const SessionKey& key) const;
  bool is_current(const SessionKey& key) const;
  bool is_ambiguous(const SessionKey& key) const;

  std::optional<std::string> observed_tty(const SessionKey& key) const;
  // The device (as observed) and pid of the session under the id, whatever its
  // generation; none when no session has the id.
  std::optional<PhysicalIdentity> observed_identity(std::string_view session_id) const;
  std::optional<ServerInstanceId> observed_server_instance(const SessionKey& key) const;
  std::optional<std::string> observed_tmux_version(const SessionKey& key) const;
  // For a pane on an SSH host: what the host's tmux answered, when the pane was last
  // scanned, to the check of the guard of Tarnwick's acts; none for any other session.
  std::optional<GuardCheckAnswer> observed_remote_guard(const SessionKey& key) const;
  std::optional<TmuxAttachTarget> tmux_attach_target(const SessionKey& key) const;
  // Whether a fresh probe's fact still describes the Ghostty session behind the key.
  bool matches_ghostty(const SessionKey& key, const GhosttySessionFact& fact) const;
  bool ghostty_lists_a_surface_without_tty() const;

  // Replaces the transport entries of the core's health list; true when it changed.
  bool sync_health(std::vector<HealthEntry>& health) const;

  // The merge of one terminal seen by several transports (session_merge.cpp).
  MergeVerdict merge_verdict() const;
  SessionViews project_views(const AliasesDocument& designations) const;
  std::optional<FocusHost> focus_host(const SessionKey& key) const;

  const std::optional<TmuxClientMap>& tmux_clients() const { return tmux_clients_; }
  const std::optional<support::Iso8601Instant>& last_scan_at() const { return last_scan_at_; }
  const std::map<std::string, RegisteredSession>& sessions() const { return sessions_; }
  std::optional<ScanEpoch> epoch(Transport transport) const { return epochs_[ordinal(transport)]; }
  const std::vector<SessionKey>& ambiguous() const { return ambiguous_; }
  const TransportHealth& health() const { return health_; }
  std::uint64_t standing_seq() const { return standing_seq_; }
  std::uint64_t generation() const { return generation_; }

 private:
  const RegisteredSession* current(const SessionKey& key) const;

  std::optional<TmuxClientMap> tmux_clients_;
  std::optional<support::Iso8601Instant> last_scan_at_;
  std::map<std::string, RegisteredSession> sessions_;  // std::string orders by bytes
  std::array<std::optional<ScanEpoch>, kTransportCount> epochs_{};
  std::vector<SessionKey> ambiguous_;
  TransportHealth health_;
  std::uint64_t standing_seq_ = 0;
  std::uint64_t generation_ = 0;
};

}  // namespace tarnwick::core
