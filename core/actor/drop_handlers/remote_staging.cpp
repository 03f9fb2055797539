// Stagings on SSH hosts as the core books them: queueing, the adapter's report, the
// per-staging deadline and the host's health row.
#include "core/actor/drop_handlers/drop_staging.hpp"
#include "core/model/remote_hosts/remote_host_rules.hpp"

namespace tarnwick::core {
namespace {

// The health row of a host that is still configured follows its last staging. A failed
// staging that may have left files on the host shows its cleanup as "left".
void fold_into_health(CoreState& s, std::string_view alias, const RemoteStageOutcome& outcome) {
  if (!s.has_remote_host(alias)) return;
  RemoteHostHealth& row = health_mut(s.snapshot.remote_host_health, alias);
  if (const auto* staged = std::get_if<RemoteStageOutcome::Staged>(&outcome.value)) {
    row.verify = staged->verify;
    row.last_failure.reset();
    return;
  }
  const auto& failed = std::get<RemoteStageOutcome::Failed>(outcome.value);
  row.last_failure = RemoteHealthFailure::from(failed.failure);
  if (failed.files_left) row.last_cleanup = RemoteCleanupResult{RemoteCleanupResult::Left{}};
}

}  // namespace

support::Result<StageStart, CoreError> stage_remote_bundle(
    CoreState& s, std::string_view alias, std::vector<std::string> capture_ids,
    std::optional<RemoteRequestFile> request_file, support::MonotonicInstant now,
    RemoteStageQueue* queue) {
  // 1.
  if (!s.has_remote_host(alias)) return support::unexpected(unknown_host());
  // 2.
  std::vector<ContextBundleItem> items;
  items.reserve(capture_ids.size());
  for (const auto& id : capture_ids) items.push_back(ContextBundleItem::available(id));
  if (auto bundle = ContextBundle::try_from_items(std::move(items)); !bundle) {
    if (bundle.error().kind == ContextBundleEditError::Kind::DuplicateCapture) {
      return support::unexpected(
          refused("This bundle lists an image twice.", "Choose the images to send again."));
    }
    return support::unexpected(
        refused("This bundle has no images to upload.", "Choose the images to send again."));
  }
  // 3.
  if (s.remote_stagings.in_flight(alias)) return StageStart{StageStart::Kind::Busy, 0};
  // 4.
  RemoteStageRequest request =
      s.remote_stagings.begin(alias, std::move(capture_ids), std::move(request_file));
  const RemoteStageToken token = request.token;
  const bool queued = queue && queue->try_send(std::move(request)) == support::TrySend::Sent;
  if (!queued) {
    // Nothing reached the host, so nothing can have been left there.
    s.remote_stagings.finish(token, alias,
                             RemoteStageOutcome{RemoteStageOutcome::Failed{
                                 RemoteStageFailure{RemoteFailureClass::SshUnavailable}, false}});
    return StageStart{StageStart::Kind::NotQueued, token};
  }
  s.staging_deadlines.insert_or_assign(
      token, StagingDeadline{std::string(alias), now + kStagingEntrySpan});
  return StageStart{StageStart::Kind::Queued, token};
}

bool apply_remote_stage_report(CoreState& s, RemoteStageToken token, std::string_view alias,
                               RemoteStageOutcome outcome, RemoteSweepQueue* sweep,
                               SnapshotCell& cell) {
  const RemoteStageOutcome kept = outcome;
  if (!s.remote_stagings.finish(token, alias, std::move(outcome))) return false;
  s.staging_deadlines.erase(token);
  if (!s.has_remote_host(alias)) return true;
  fold_into_health(s, alias, kept);
  s.publish(cell);
  if (sweep && std::holds_alternative<RemoteStageOutcome::Staged>(kept.value)) {
    // Old staging folders of the host are cleaned up now; a refusal changes nothing
    // here, and a cleanup that cannot start shows on the host's health row.
    (void)s.sweep_remote_host(alias, *sweep, cell);
  }
  return true;
}

std::optional<support::MonotonicInstant> expire_staging_deadlines(CoreState& s,
                                                                  support::MonotonicInstant now,
                                                                  SnapshotCell& cell) {
  bool finished_any = false;
  std::optional<support::MonotonicInstant> earliest;
  for (auto it = s.staging_deadlines.begin(); it != s.staging_deadlines.end();) {
    const RemoteStageToken token = it->first;
    const StagingDeadline& deadline = it->second;
    auto state = s.remote_stagings.state(token);
    if (!state || !state->in_flight()) {
      it = s.staging_deadlines.erase(it);  // finished or replaced meanwhile
      continue;
    }
    if (now < deadline.at) {
      earliest = earliest_deadline(earliest, deadline.at);
      ++it;
      continue;
    }
    // The upload may have got part of the way, so files may remain on the host.
    const RemoteStageOutcome timed_out{
        RemoteStageOutcome::Failed{RemoteStageFailure{RemoteFailureClass::TimedOut}, true}};
    s.remote_stagings.finish(token, deadline.alias, timed_out);
    fold_into_health(s, deadline.alias, timed_out);
    finished_any = true;
    it = s.staging_deadlines.erase(it);
  }
  if (finished_any) s.publish(cell);
  return earliest;
}

}  // namespace tarnwick::core
