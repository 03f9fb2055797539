#pragma once
// Sockets the tmux scan skips for a while: a socket left behind by an ended server for
// the next five scans, a socket tmux may not connect to until its file changes.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "src/transports/tmux/socket_identity.hpp"

namespace tarnwick::transports::tmux {

enum class SuppressionCause : std::uint8_t {
  ServerNotRunning = 0,
  SocketPermissionDenied = 1,
};

struct SuppressionEntry {
  // The socket file the entry belongs to; none when the path could not be examined.
  std::optional<SocketIdentity> identity;
  // Scans left to skip; none: until the entry is dropped.
  std::optional<std::uint32_t> countdown;
  SuppressionCause cause = SuppressionCause::ServerNotRunning;

  bool operator==(const SuppressionEntry&) const = default;
};

// Belongs to the scan lane alone.
struct SuppressionCache {
  std::map<std::string, SuppressionEntry> entries;  // by socket path

  // Drops the entries of sockets that were not discovered this scan.
  void retain_discovered(const std::set<std::string>& discovered);
};

}  // namespace tarnwick::transports::tmux
