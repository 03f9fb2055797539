/*
 * Sorts the sockets found for one scan into those to query and those whose result is already
 * known, and records what each answer means for later scans. plan_scan first drops state for paths
 * no longer discovered, then checks each socket's metadata, the drain gate and the suppression
 * cache, in that order. A planned socket carries the identity read here; record_answer files new
 * state under it, so both functions must be given the same cache and gate. State filed for one
 * identity does not hold back a different socket at the same path.
 */
#include "src/transports/tmux/plan_scan.hpp"

#include <cerrno>
#include <set>

namespace tarnwick::transports::tmux {
namespace {

using core::SocketOutcome;
using core::SocketResultKind;

// A countdown of 5 gives five skipped scans, going 5, 4, 3, 2, 1, 0. The sixth scan finds 0,
// removes the entry and plans the socket again.
constexpr std::uint32_t kDeadSocketScansSkipped = 5;

// Applies an entry of the socket: true when the socket is skipped this scan (the
// countdown, if any, is then one lower); false when the entry has run out and was
// removed.
bool skip_for(SuppressionCache& suppression,
              std::map<std::string, SuppressionEntry>::iterator entry) {
  auto& countdown = entry->second.countdown;
  if (countdown && *countdown == 0) {
    suppression.entries.erase(entry);
    return false;
  }
  // Without a countdown the skipping has no scan limit. It ends when the path leaves discovery or
  // its metadata no longer fits the entry.
  if (countdown) --*countdown;
  return true;
}

}  // namespace

// lstat does not follow links, so a symbolic link to a socket fails the S_ISSOCK test in
// plan_scan.
ReadMetadata lstat_metadata() {
  return [](const std::string& path) -> support::Result<struct stat, std::errc> {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return support::unexpected(std::errc(errno));
    return info;
  };
}

SocketOutcome suppressed_outcome(const core::SocketRef& socket, SuppressionCause cause) {
  return SocketOutcome{socket, SocketResultKind::Skipped, "",
                       cause == SuppressionCause::SocketPermissionDenied};
}

ScanPlan plan_scan(const std::vector<DiscoveredSocket>& discovered, SuppressionCache& suppression,
                   DrainGate& drain_gate, const ReadMetadata& read_metadata) {
  std::set<std::string> paths;
  for (const auto& entry : discovered) paths.insert(entry.socket.path);
  suppression.retain_discovered(paths);
  drain_gate.retain_discovered(paths);

  ScanPlan plan;
  auto emit = [&](const core::SocketRef& socket, SocketResultKind kind, std::string detail = "") {
    plan.early.push_back(SocketOutcome{socket, kind, std::move(detail), false});
  };

  for (const auto& [socket, origin] : discovered) {
    const std::string& path = socket.path;
    auto metadata = read_metadata(path);
    auto entry = suppression.entries.find(path);

    if (!metadata && metadata.error() == std::errc::permission_denied) {
      if (entry != suppression.entries.end() && !entry->second.identity) {
        // Copied first, because skip_for may erase the entry.
        SuppressionCause cause = entry->second.cause;
        if (skip_for(suppression, entry)) {
          plan.early.push_back(suppressed_outcome(socket, cause));
          continue;
        }
      }
      // With the metadata unreadable there is no identity to store. The empty identity marks this
      // entry for the check above, so the first scan reports PermissionDenied and later ones
      // Skipped.
      suppression.entries.insert_or_assign(
          path,
          SuppressionEntry{std::nullopt, std::nullopt, SuppressionCause::SocketPermissionDenied});
      emit(socket, SocketResultKind::PermissionDenied);
      continue;
    }

    if (!metadata || !S_ISSOCK(metadata->st_mode)) {
      if (entry != suppression.entries.end()) suppression.entries.erase(entry);
      if (origin == SocketOrigin::ConfiguredPath) {
        bool missing = !metadata && metadata.error() == std::errc::no_such_file_or_directory;
        emit(socket, SocketResultKind::Failed,
             missing ? "no such file or directory" : "not a socket");
      }
      continue;
    }

    SocketIdentity identity = SocketIdentity::of(*metadata);
    // Comes before the suppression check, so a countdown does not move while the gate holds the
    // socket back.
    if (drain_gate.holds_back(path, identity)) {
      emit(socket, SocketResultKind::TimedOut);
      continue;
    }
    if (entry != suppression.entries.end()) {
      if (entry->second.identity == identity) {
        SuppressionCause cause = entry->second.cause;
        if (skip_for(suppression, entry)) {
          plan.early.push_back(suppressed_outcome(socket, cause));
          continue;
        }
      } else {
        suppression.entries.erase(entry);
      }
    }
    plan.planned.push_back(PlannedSocket{identity, socket, origin});
  }
  return plan;
}

void record_answer(const PlannedSocket& socket, exec::AbandonedReaders readers,
                   std::optional<SuppressionCause> suppression_request,
                   SuppressionCache& suppression, DrainGate& drain_gate) {
  const std::string& path = socket.socket.path;
  if (!readers.empty()) drain_gate.park(path, socket.identity, std::move(readers));
  if (!suppression_request) {
    suppression.entries.erase(path);
    return;
  }
  std::optional<std::uint32_t> countdown;
  if (*suppression_request == SuppressionCause::ServerNotRunning) {
    countdown = kDeadSocketScansSkipped;
  }
  suppression.entries.insert_or_assign(
      path, SuppressionEntry{socket.identity, countdown, *suppression_request});
}

}  // namespace tarnwick::transports::tmux
