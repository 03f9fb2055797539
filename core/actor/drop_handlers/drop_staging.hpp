#pragma once
// Uploading ("staging") an SSH Drop's screenshots to the host before the paste, and the
// staging adapter's report coming back.
//
// The host's side (remote_staging.cpp): a staging is queued on the remote-staging queue
// under a stage token from `RemoteStagings` and gets a deadline of its own (180 s); its
// report, or the passing of that deadline, finishes it and updates the host's
// "remoteHostHealth" row; a successful staging then starts a cleanup of the host's old
// staging folders.
//
// The Drop's side (drop_staging.cpp): after validation point 2 has been judged on the
// remote pane, the Drop starts the staging and waits for it (deadline now + 180 s); once
// the images are on the host, the payload is rendered again with their remote paths,
// the deadline becomes now + the Drop's span again and the pane is probed for the paste.
//
// The report reaches the core as `msg::ReportRemoteStage` through
// `CoreHandle::report_remote_stage_at`; the actor calls `apply_remote_stage_report` and
// then `apply_drop_stage_report`.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/actor/drop_handlers/drop_handlers.hpp"
#include "core/model/core_error.hpp"
#include "core/model/remote_hosts/remote_requests.hpp"
#include "support/result.hpp"

namespace tarnwick::core {

// The answer to a staging request that was not refused.
struct StageStart {
  enum class Kind {
    Queued,     // on the staging queue under `token`
    Busy,       // another staging to this host is still in flight; nothing was started
    NotQueued,  // the queue was full or closed: the staging under `token` failed at once
  };
  Kind kind = Kind::Queued;
  RemoteStageToken token = 0;

  bool operator==(const StageStart&) const = default;
};

// Queues a staging of `capture_ids` (in bundle order) to the configured host `alias`.
// Refused, with nothing started, for a host that is no longer configured and for an
// empty or repeating list. A staging that cannot be queued is finished at once as failed
// (class sshUnavailable, no files left). A queued staging must report by now + 180 s.
support::Result<StageStart, CoreError> stage_remote_bundle(
    CoreState& s, std::string_view alias, std::vector<std::string> capture_ids,
    std::optional<RemoteRequestFile> request_file, support::MonotonicInstant now,
    RemoteStageQueue* queue);

// Records the adapter's report when it answers the host's staging in flight under
// `token`, and then updates the host's health row (when the host is still configured),
// publishes, and after a success starts a cleanup of the host. Any other report (a
// stale token, a staging already finished or timed out) changes nothing. True when the
// report was recorded.
bool apply_remote_stage_report(CoreState& s, RemoteStageToken token, std::string_view alias,
                               RemoteStageOutcome outcome, RemoteSweepQueue* sweep,
                               SnapshotCell& cell);

// Finishes every staging in flight whose deadline has passed as failed (timed out,
// files may remain on the host) and updates its host's health row; publishes when one
// was finished. Answers the earliest deadline still pending.
std::optional<support::MonotonicInstant> expire_staging_deadlines(CoreState& s,
                                                                  support::MonotonicInstant now,
                                                                  SnapshotCell& cell);

// Starts the staging of the Drop's images once validation point 2 passed on the remote
// pane; no effect without a target and a pending remote step. A staging that cannot
// start fails the Drop before anything was typed.
void begin_drop_staging(CoreState& s, support::MonotonicInstant now, DropPorts ports);

// Continues the Drop that waits for the staging under `token`: a failed staging fails
// it; staged images give it its final payload, its deadline span again from now and a new
// probe of the pane. Without `at`, only the journal's pins are applied. Publishes when
// it acted.
void apply_drop_stage_report(CoreState& s, RemoteStageToken token,
                             const std::optional<std::string>& at, support::MonotonicInstant now,
                             DropPorts ports, SnapshotCell& cell);

}  // namespace tarnwick::core
