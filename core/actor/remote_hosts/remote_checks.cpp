// Connection checks of SSH hosts: one check per host at a time, handed to the check
// adapter without waiting; a connected answer asks for a scan of the hosts' panes.

#include "core/actor/loop/core_state.hpp"
#include "core/model/remote_hosts/remote_host_rules.hpp"

namespace tarnwick::core {
namespace {

bool has_row(const std::vector<RemoteHostCheck>& rows, std::string_view alias) {
  for (const auto& row : rows) {
    if (row.alias == alias) return true;
  }
  return false;
}

}  // namespace

support::Result<RemoteCheckStart, CoreError> CoreState::check_remote_host(std::string_view alias,
                                                                          RemoteCheckQueue& queue,
                                                                          SnapshotCell& cell) {
  if (!has_remote_host(alias)) return support::unexpected(unknown_host());
  if (const InFlight* out = remote_checks.find(alias)) {
    // The host was removed and added again while its old check ran: show that a check is
    // under way until the old answer comes in.
    if (out->forgotten && !has_row(snapshot.remote_host_checks, alias)) {
      set_state(snapshot.remote_host_checks, alias, RemoteCheckState{RemoteCheckState::Checking{}});
      publish(cell);
    }
    return RemoteCheckStart::AlreadyChecking;
  }

  RemoteCheckRequest request = remote_checks.begin(alias);
  const std::uint64_t token = request.token;
  RemoteCheckState shown{RemoteCheckState::Checking{}};
  if (queue.try_send(std::move(request)) != support::TrySend::Sent) {
    remote_checks.finish(token, alias);
    shown = RemoteCheckOutcome{RemoteFailureClass::SshUnavailable}.into_state(alias);
  }
  set_state(snapshot.remote_host_checks, alias, std::move(shown));
  publish(cell);
  return RemoteCheckStart::Started;
}

bool CoreState::apply_remote_check_report(std::uint64_t token, std::string_view alias,
                                          RemoteCheckOutcome outcome, RemoteScanQueue& scan_queue,
                                          SnapshotCell& cell) {
  switch (remote_checks.finish(token, alias)) {
    case RemoteFinish::Stale:
      return false;
    case RemoteFinish::Forgotten: {
      // Only a row that still waits on this check goes; a row a newer request set stays.
      const auto removed = std::erase_if(snapshot.remote_host_checks, [alias](const auto& row) {
        return row.alias == alias &&
               std::holds_alternative<RemoteCheckState::Checking>(row.state.value);
      });
      if (removed > 0) publish(cell);
      return false;
    }
    case RemoteFinish::Current:
      break;
  }
  const bool connected = std::holds_alternative<RemoteCheckOutcome::Connected>(outcome.value);
  set_state(snapshot.remote_host_checks, alias, std::move(outcome).into_state(alias));
  publish(cell);
  if (connected) request_remote_scan(scan_queue, cell);
  return true;
}

}  // namespace tarnwick::core
