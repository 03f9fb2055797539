// The scan of the panes of every configured SSH host: one scan at a time for all hosts,
// handed to the scan adapter without waiting, and its report applied to the hosts' scan
// rows and to the registry's remote sessions; a host that did not answer keeps its panes.

#include <algorithm>

#include "core/actor/loop/core_state.hpp"
#include "core/actor/loop/health_counter.hpp"

namespace tarnwick::core {

RemoteScanStart CoreState::request_remote_scan(RemoteScanQueue& queue, SnapshotCell& cell) {
  const auto& hosts = snapshot.settings.remote_hosts;
  if (hosts.empty()) return RemoteScanStart::NoHosts;
  if (remote_scan_in_flight) return RemoteScanStart::AlreadyScanning;

  const std::uint64_t token = remote_scan_tokens.take();
  remote_scan_in_flight = true;
  remote_scan_token = token;
  RemoteScanRequest request{{}, token};
  for (const auto& host : hosts) request.aliases.push_back(host.alias);
  remote_scan_aliases = request.aliases;
  if (queue.try_send(std::move(request)) == support::TrySend::Sent) {
    return RemoteScanStart::Started;
  }

  if (remote_scan_token == token) remote_scan_in_flight = false;
  // Nothing can tell whether the hosts' panes are still there: forget them.
  bool forgot = false;
  for (const auto& host : hosts) {
    forgot = registry.remove_remote_alias(host.alias) || forgot;
    set_scan_state(snapshot.remote_host_scans, host.alias,
                   RemoteScanOutcome{RemoteFailureClass::SshUnavailable}.state(host.alias, ""));
  }
  if (forgot) reproject_sessions();
  publish(cell);
  return RemoteScanStart::QueueUnavailable;
}

bool CoreState::apply_remote_scan_report(std::uint64_t token, RemoteHostScans results,
                                         std::string_view at, RemoteScanQueue& queue,
                                         SnapshotCell& cell) {
  if (!remote_scan_in_flight || token != remote_scan_token) return false;
  remote_scan_in_flight = false;

  std::vector<RemoteSessionFact> kept;
  // A host that did not answer (or was not asked) keeps its panes as they were last
  // seen: nothing says they ended, and a pane the user is looking at must not turn into
  // one that is no longer running because one look at its host failed.
  std::vector<std::string> unanswered;
  for (const auto& host : snapshot.settings.remote_hosts) unanswered.push_back(host.alias);
  for (auto& [alias, outcome] : results) {
    // A host removed while the scan ran is not shown again.
    if (!has_remote_host(alias)) continue;
    set_scan_state(snapshot.remote_host_scans, alias, outcome.state(alias, at));
    if (std::holds_alternative<RemoteFailureClass>(outcome.value)) continue;
    std::erase(unanswered, alias);
    auto* panes = std::get_if<RemoteScanOutcome::Panes>(&outcome.value);
    if (!panes) continue;
    // A pane counts only for the host that reported it.
    for (auto& fact : panes->facts) {
      if (fact.alias == alias) kept.push_back(std::move(fact));
    }
  }

  ScanResult scan;
  scan.transport = Transport::SshTmux;
  scan.sessions = std::move(kept);
  scan.observed_at = std::string(at);
  scan.epoch = remote_scan_epochs.take();
  scan.socket_count = 0;
  lend_health_ids(health_ids, [&](std::uint64_t& next) {
    // The epoch is new, so the registry takes the scan; what changed is not needed here.
    (void)registry.apply_scan_under(std::move(scan), TransportActivation::Auto, next, unanswered);
  });
  reproject_sessions();
  registry.sync_health(snapshot.health);
  publish(cell);
  for (const auto& host : snapshot.settings.remote_hosts) {
    if (std::find(remote_scan_aliases.begin(), remote_scan_aliases.end(), host.alias) ==
        remote_scan_aliases.end()) {
      request_remote_scan(queue, cell);
      break;
    }
  }
  return true;
}

}  // namespace tarnwick::core
