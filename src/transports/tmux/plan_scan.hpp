#pragma once
// Decides which discovered sockets one tmux scan asks, from the two memories the scan
// lane keeps between scans, and records each answer back into them.

#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/model/sessions/socket_outcome.hpp"
#include "src/exec/bounded.hpp"
#include "src/transports/tmux/discovered_socket.hpp"
#include "src/transports/tmux/drain_gate.hpp"
#include "src/transports/tmux/socket_identity.hpp"
#include "src/transports/tmux/suppression_cache.hpp"
#include "support/result.hpp"

namespace tarnwick::transports::tmux {

struct PlannedSocket {
  SocketIdentity identity;
  core::SocketRef socket;
  SocketOrigin origin = SocketOrigin::SearchedDirectory;

  bool operator==(const PlannedSocket&) const = default;
};

struct ScanPlan {
  std::vector<PlannedSocket> planned;      // in discovery order
  std::vector<core::SocketOutcome> early;  // sockets not planned, in discovery order
};

// The metadata of a path itself (links not followed), or the error.
using ReadMetadata = std::function<support::Result<struct stat, std::errc>(const std::string&)>;
ReadMetadata lstat_metadata();

// The outcome of a socket skipped because of a suppression entry.
core::SocketOutcome suppressed_outcome(const core::SocketRef& socket, SuppressionCause cause);

ScanPlan plan_scan(const std::vector<DiscoveredSocket>& discovered, SuppressionCache& suppression,
                   DrainGate& drain_gate, const ReadMetadata& read_metadata = lstat_metadata());

// After the socket's call: parks readers that had not delivered, and sets (five scans
// for ServerNotRunning, until the file changes for SocketPermissionDenied) or clears
// the socket's suppression.
void record_answer(const PlannedSocket& socket, exec::AbandonedReaders readers,
                   std::optional<SuppressionCause> suppression_request,
                   SuppressionCache& suppression, DrainGate& drain_gate);

}  // namespace tarnwick::transports::tmux
