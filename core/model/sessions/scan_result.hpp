#pragma once
// What one transport scan returns to the core.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "core/model/sessions/ghostty_session_fact.hpp"
#include "core/model/sessions/native_adapter_facts.hpp"
#include "core/model/sessions/remote_session_fact.hpp"
#include "core/model/sessions/scan_failure.hpp"
#include "core/model/sessions/session_fact.hpp"
#include "core/model/sessions/session_observation.hpp"
#include "core/model/sessions/socket_outcome.hpp"
#include "core/model/sessions/tmux_client.hpp"
#include "core/model/sessions/transport.hpp"
#include "support/clock.hpp"

namespace tarnwick::core {

// For one transport, a later scan request carries a larger epoch.
using ScanEpoch = std::uint64_t;

// The facts of one scan: local facts (every local transport), Ghostty surfaces, or
// remote panes.
using ScanSessions = std::variant<std::vector<SessionFact>, std::vector<GhosttySessionFact>,
                                  std::vector<RemoteSessionFact>>;

struct ScanResult {
  std::optional<TmuxClientMap> tmux_clients;  // tmux scans only
  ScanSessions sessions;
  std::vector<SocketOutcome> outcomes;  // one per socket looked at, in scan order
  std::optional<ScanFailure> failure;   // the transport as a whole could not be scanned
  support::Iso8601Instant observed_at;
  ScanEpoch epoch = 0;
  std::optional<NativeAdapterFacts> native_facts;
  Transport transport = Transport::Tmux;
  // How many sockets (or, for single-application lanes, the application) the scan
  // queried; the core spaces the transport's scans by it.
  std::uint64_t socket_count = 0;

  bool operator==(const ScanResult&) const = default;

  // Attaches the client map, replacing one already attached.
  ScanResult& with_tmux_clients(TmuxClientMap clients);
  // The local facts in order; empty when the scan holds Ghostty or remote facts.
  std::vector<SessionFact> into_sessions() &&;
  // One observation per fact, in the facts' order. Outcomes and client map are dropped.
  std::vector<SessionObservation> into_observations() &&;
};

}  // namespace tarnwick::core
