#pragma once
// Holds back a socket whose last tmux call timed out while that call's output readers
// are still running, so that a wedged server is not asked again (and its stuck readers
// are not multiplied) until they finish.

#include <map>
#include <set>
#include <string>

#include "src/exec/bounded.hpp"
#include "src/transports/tmux/socket_identity.hpp"

namespace tarnwick::transports::tmux {

struct DrainGateEntry {
  SocketIdentity identity;
  exec::AbandonedReaders readers;  // standard output's first
};

// Belongs to the scan lane alone.
class DrainGate {
 public:
  // Drops the entries (and their readers) of sockets not discovered this scan.
  void retain_discovered(const std::set<std::string>& discovered);
  // Stores the readers of the socket's last call, dropping an earlier entry.
  void park(const std::string& path, SocketIdentity identity, exec::AbandonedReaders readers);
  // True when the socket, still with this identity, has a parked reader that has not
  // finished. Otherwise forgets the socket's entry and whatever its readers delivered.
  bool holds_back(const std::string& path, const SocketIdentity& identity);

  bool empty() const { return entries_.empty(); }

 private:
  std::map<std::string, DrainGateEntry> entries_;
};

}  // namespace tarnwick::transports::tmux
