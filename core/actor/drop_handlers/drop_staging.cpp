// The Drop's side of staging: starting the upload of its images and going on once they
// are on the host.
#include "core/actor/drop_handlers/drop_staging.hpp"

#include "core/actor/drop/drop_payload.hpp"

namespace tarnwick::core {
namespace {

// The target's row for the request file and the final payload: the registered session
// by id, else the row the Drop can still name (listed, or frozen among its candidates).
std::optional<SessionEntry> staging_target_entry(const CoreState& s, const SessionKey& key) {
  for (const auto& row : s.registered_views) {
    if (row.key.id == key.id) return row;
  }
  return drop_target_entry(s, key);
}

BlockReason staging_problem(
    RemoteStagingProblem::Kind kind,
    RemoteHealthFailureClass failure_class = RemoteHealthFailureClass::Unclassified) {
  return BlockReason::remote_staging({kind, failure_class});
}

}  // namespace

// Once past the guard, each path either records the awaited stage or fails the Drop, so the Drop
// does not stall here. The 1 passed to fail_unobserved is the zero-based index of validation point
// 2.
void begin_drop_staging(CoreState& s, support::MonotonicInstant now, DropPorts ports) {
  auto& d = s.drop;
  // 1.
  if (!d.injection || !d.injection->remote_alias || !d.flight) return;
  auto& injection = *d.injection;
  // stage_remote_bundle takes the alias as a view; this copy keeps the text alive whatever happens
  // to the injection meanwhile.
  const std::string alias = *injection.remote_alias;
  // 2.
  std::optional<RemoteRequestFile> request_file;
  if (injection.expects_request_file) {
    auto entry = staging_target_entry(s, injection.target);
    // The request file carries the session's row, so a target without one fails here, before
    // anything is uploaded.
    if (!entry) {
      fail_unobserved(s, 1, BlockReason::unverified(Check::Session));
      return;
    }
    request_file = RemoteRequestFile{injection.context, std::move(*entry)};
  }
  // 3.
  std::vector<std::string> capture_ids = d.flight->inner().bundle().capture_ids();
  // 4.
  auto start = stage_remote_bundle(s, alias, std::move(capture_ids), std::move(request_file), now,
                                   ports.staging);
  if (!start) {
    // The refusal's own texts are not shown: the Drop names the upload that failed.
    fail_unobserved(s, 1, staging_problem(RemoteStagingProblem::Kind::CouldNotStart));
    return;
  }
  switch (start->kind) {
    case StageStart::Kind::Queued:
      // apply_drop_stage_report later compares this token. An upload queued at t0 + 200 ms with
      // the 180 s span is due at t0 + 180.2 s, which replaces the Drop's earlier deadline.
      injection.waiting = AwaitedStage{start->token};
      injection.deadline = now + kStagingSpan;
      d.timeline.sent("upload");
      d.timeline.renewed(now, injection.deadline);
      return;
    case StageStart::Kind::Busy:
      fail_unobserved(s, 1, staging_problem(RemoteStagingProblem::Kind::Busy));
      return;
    case StageStart::Kind::NotQueued:
      fail_unobserved(s, 1,
                      staging_problem(RemoteStagingProblem::Kind::Class,
                                      RemoteHealthFailureClass::SshUnavailable));
      return;
  }
}

void apply_drop_stage_report(CoreState& s, RemoteStageToken token,
                             const std::optional<std::string>& at, support::MonotonicInstant now,
                             DropPorts ports, SnapshotCell& cell) {
  auto& d = s.drop;
  // 1.
  if (!d.injection || !d.flight) return;
  const auto* awaited = std::get_if<AwaitedStage>(&d.injection->waiting);
  // The outcome is read back from remote_stagings, so it must be recorded there before this call.
  // A Drop that waits for another token, or for no stage at all, is left alone and nothing is
  // published.
  if (!awaited || awaited->token != token) return;
  // 2.
  auto state = s.remote_stagings.state(token);
  if (!state || state->in_flight()) return;
  auto& injection = *d.injection;
  // Cleared before the outcome is handled, because dispatch_probe stores the next wait and
  // clearing later would erase it. From here on awaited must not be read.
  injection.waiting = std::monostate{};
  d.timeline.answered(std::nullopt, now, now);
  if (const auto* failed = std::get_if<RemoteStageOutcome::Failed>(&state->value)) {
    fail_unobserved(
        s, 1, staging_problem(RemoteStagingProblem::Kind::Class, failed->failure.health_class()));
  } else {
    const auto& staged = std::get<RemoteStageOutcome::Staged>(state->value);
    auto entry = staging_target_entry(s, injection.target);
    // StagedDrop points into entry, which must outlive the rendering. The item count exposes a
    // short report: one item with no paths fails as a protocol mismatch.
    StagedDrop drop{injection.context,
                    d.flight->inner().bundle().items().size(),
                    injection.remote_alias.has_value(),
                    injection.expects_request_file,
                    injection.paste_block_capable,
                    entry ? &*entry : nullptr};
    auto payload = render_staged_payload(drop, staged.remote_paths, staged.request_path);
    if (!payload) {
      fail_unobserved(s, 1, payload.error());
    } else {
      injection.payload = std::move(payload).value();
      // Without an alias begin_drop_staging returns at once, so passing validation point 2 again
      // does not upload again. The reset comes after StagedDrop has read the alias.
      injection.remote_alias.reset();
      injection.deadline = now + drop_deadline_span(injection.target.transport);
      d.timeline.renewed(now, injection.deadline);
      dispatch_probe(s, 1, now, ports);
    }
  }
  // 3.
  if (at) {
    drain_drop_journal(s, *at);
  } else {
    drain_drop_pins(s);
  }
  refresh_active_drop(s);
  s.publish(cell);
}

}  // namespace tarnwick::core
