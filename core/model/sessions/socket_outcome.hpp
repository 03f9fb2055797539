#pragma once
// The result of scanning one socket, one entry per socket a scan looked at.

#include <string>

#include "core/model/sessions/socket_ref.hpp"

namespace tarnwick::core {

enum class SocketResultKind {
  Listed,            // the socket answered and its sessions were listed
  NoServer,          // no server answers at that path
  PermissionDenied,  // the socket exists but may not be read
  TimedOut,          // the server did not answer in time
  Failed,            // any other failure; see `detail`
  Skipped,           // not queried this time; see `last_refused_for_permission`
  // The server answered with pane rows that could not be read; the rows that could were
  // listed. `detail` is the tmux version the rows gave, empty when none did.
  Unreadable,
};

struct SocketOutcome {
  SocketRef socket;
  SocketResultKind result = SocketResultKind::Listed;
  std::string detail;                        // Failed and Unreadable only
  bool last_refused_for_permission = false;  // Skipped only

  bool operator==(const SocketOutcome&) const = default;
};

}  // namespace tarnwick::core
