/*
 * Keeps at most one entry per socket path. An entry goes when its path is no longer discovered,
 * when a later park replaces it, or when holds_back finds no reader of the same socket still
 * running.
 */
#include "src/transports/tmux/drain_gate.hpp"

#include <chrono>

namespace tarnwick::transports::tmux {

void DrainGate::retain_discovered(const std::set<std::string>& discovered) {
  std::erase_if(entries_, [&](const auto& entry) { return !discovered.contains(entry.first); });
}

void DrainGate::park(const std::string& path, SocketIdentity identity,
                     exec::AbandonedReaders readers) {
  entries_.insert_or_assign(path, DrainGateEntry{identity, std::move(readers)});
}

bool DrainGate::holds_back(const std::string& path, const SocketIdentity& identity) {
  auto found = entries_.find(path);
  if (found == entries_.end()) return false;
  // Another identity at the same path means a different socket, so its predecessor's readers hold
  // nothing back and the entry is erased below.
  if (found->second.identity == identity) {
    auto now = std::chrono::steady_clock::now();
    for (auto& reader : found->second.readers) {
      // A look that does not wait: still open and empty means still running.
      using Status = support::OneShot<std::string>::Status;
      if (reader.wait_until(now).status == Status::TimedOut) return true;
    }
  }
  entries_.erase(found);
  return false;
}

}  // namespace tarnwick::transports::tmux
