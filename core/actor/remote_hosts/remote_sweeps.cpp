// Cleanups of a host's old staging folders: one sweep per host at a time, handed to the
// sweep adapter without waiting, and its report folded into the host's health row.

#include "core/actor/loop/core_state.hpp"
#include "core/model/remote_hosts/remote_host_rules.hpp"

namespace tarnwick::core {

support::Result<RemoteSweepStart, CoreError> CoreState::sweep_remote_host(std::string_view alias,
                                                                          RemoteSweepQueue& queue,
                                                                          SnapshotCell& cell) {
  if (!has_remote_host(alias)) return support::unexpected(unknown_host());
  // A forgotten sweep still counts: the host was removed and added again while it ran.
  if (remote_sweeps.find(alias)) return RemoteSweepStart{RemoteSweepStart::AlreadySweeping{}};

  const RemoteCheckRequest begun = remote_sweeps.begin(alias);
  const std::uint64_t token = begun.token;
  RemoteSweepRequest request{begun.alias, token,
                             snapshot.settings.remote_staging_retention_days.days};
  if (queue.try_send(std::move(request)) != support::TrySend::Sent) {
    // No adapter took it: the cleanup fails at once as if ssh could not be started.
    remote_sweeps.finish(token, alias);
    health_mut(snapshot.remote_host_health, alias)
        .fold_sweep("", RemoteSweepOutcome{RemoteStageFailure{RemoteFailureClass::SshUnavailable}});
    publish(cell);
  }
  return RemoteSweepStart{RemoteSweepStart::Started{token}};
}

bool CoreState::apply_remote_sweep_report(std::uint64_t token, std::string_view alias,
                                          std::string_view at, const RemoteSweepOutcome& outcome,
                                          SnapshotCell& cell) {
  if (remote_sweeps.finish(token, alias) != RemoteFinish::Current) return false;
  health_mut(snapshot.remote_host_health, alias).fold_sweep(at, outcome);
  publish(cell);
  return true;
}

}  // namespace tarnwick::core
