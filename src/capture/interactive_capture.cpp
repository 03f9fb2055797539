/*
 * Turns one capture request into one run of the area tool and acts on what came back. The caller's
 * thread takes the single-flight slot and hands its guard to a spawned task. That task checks the
 * permission, hides the HUD, runs the tool on the blocking pool, then stores the image or reports
 * the failure, and brings the HUD back before the guard goes. Messages about a request's progress
 * leave from tasks of their own, so publishing them does not hold up the capture.
 */
#include "src/capture/interactive_capture.hpp"

#include <fmt/format.h>

#include <chrono>
#include <optional>
#include <string>

#include "core/actor/loop/core_handle.hpp"
#include "src/capture/attempt.hpp"
#include "src/capture/capture_completion.hpp"
#include "src/capture/capture_failure_reason.hpp"
#include "src/capture/failure_report.hpp"
#include "src/capture/hud_around_capture.hpp"
#include "src/capture/volume_check.hpp"
#include "src/persistence/blocking_job.hpp"
#include "support/fatal.hpp"

namespace tarnwick::capture::pipeline {
namespace {

using support::diag;

// Answers a copy of the shared pointer, so the caller keeps the session alive while it works; null
// when no session is managed.
std::shared_ptr<CaptureSession> managed_session(platform::window_shell::AppHandle& app) {
  auto* session = app.try_state<std::shared_ptr<CaptureSession>>();
  return session == nullptr ? nullptr : *session;
}

// Checks the screen-recording permission and, the first time in the run that it is
// missing, asks for it. The capture goes on either way: a refused permission shows up
// as the tool's failure.
void preflight_screen_recording(CaptureSession& session) {
  const ScreenRecordingAccess& access = session.interactive.screen_recording;
  // The gate runs the check on every capture and answers whether to ask now; a later capture is
  // checked again but not asked again.
  if (!session.screen_recording.preflight(access.preflight)) return;
  diag("Tarnwick needs permission to record your screen.");
  diag(
      "Before any app can take a screenshot, macOS requires Screen Recording permission. "
      "Tarnwick uses it only while you are taking a capture, and it keeps only the area you "
      "drag.");
  diag("Choose Allow when macOS asks, then drag the area you want to capture.");
  // A request that did not complete counts as refused.
  persistence::JobResult<bool> granted =
      persistence::run_blocking(*session.interactive.pool, [&] { return access.request_access(); });
  session.screen_recording.after_request(granted.value_or(false));
}

// Takes the attempt by value because the image bytes are moved into the store. The switch has no
// default: a new outcome needs its own case, or it would pass without a report.
void act_on(platform::window_shell::AppHandle& app, const CaptureSession& session,
            Attempt attempt) {
  switch (attempt.outcome) {
    case AttemptOutcome::CouldNotStart:
      report(app, session, CaptureFailureReason::tool_did_not_start(), attempt.detail);
      return;
    case AttemptOutcome::DidNotComplete:
      report(app, session, CaptureFailureReason::tool_did_not_finish(), attempt.detail);
      return;
    case AttemptOutcome::ToolFailed:
      report(app, session, CaptureFailureReason::tool_failed(attempt.failed_tool.value_or("")),
             attempt.detail);
      return;
    case AttemptOutcome::Captured:
      // Keeps an empty image out of the store, whatever the attempt claimed.
      if (attempt.png.empty()) {
        diag("a successful capture arrived with no bytes to store");
        report(app, session, CaptureFailureReason::not_saved(WriteFailureReason::Other),
               std::nullopt);
        return;
      }
      // Without a stored capture there is nothing to put in a Drop, so the completion is skipped.
      if (auto stored = store(app, session, std::move(attempt.png), attempt.ended_at)) {
        complete_capture_with_hud_presence(app, session, *stored);
      }
      return;
    case AttemptOutcome::CopiedToClipboard:
      // The user kept the selection on the clipboard instead; nothing to store.
      return;
    case AttemptOutcome::CancelledByUser:
      publish(app, CaptureLifecycle::Cancelled);
      return;
    case AttemptOutcome::WriteFailed:
      report(app, session,
             CaptureFailureReason::not_saved(
                 attempt.write_failure.value_or(WriteFailureReason::Other)),
             attempt.detail);
      return;
    case AttemptOutcome::Defective:
      report(app, session,
             CaptureFailureReason::incomplete_image(attempt.defect.value_or(PngDefect::Empty)),
             attempt.detail);
      return;
  }
}

}  // namespace

bool try_start(platform::window_shell::AppHandle& app) {
  std::shared_ptr<CaptureSession> session = managed_session(app);
  if (!session) {
    diag(
        "the capture shortcut fired, but captures are unavailable in this run — see the storage "
        "error reported at startup");
    return false;
  }
  // From here the guard owns the slot; each early return gives it back through the destructor.
  auto guard = session->in_flight->begin();
  if (!guard) {
    // Whole seconds, rounded down: a slot held for 1.9 s is logged as 1 s.
    diag(fmt::format("a capture is already in progress ({} s), so this request was ignored",
                     std::chrono::duration_cast<std::chrono::seconds>(guard.error()).count()));
    publish(app, CaptureLifecycle::Ignored);
    return false;
  }
  publish(app, CaptureLifecycle::Started);
  // The shell's tasks are copyable functions; the guard is not.
  auto held = std::make_shared<std::optional<InFlightGuard>>(std::move(*guard));
  // Moving the guard out leaves an empty one in the shared holder, so copies of this function
  // cannot keep the slot after run returns. It can therefore be run only once, and `app` must
  // outlive it.
  return app.spawn([&app, session, held] { run(app, session, std::move(**held)); });
}

std::function<bool()> shortcut_action(platform::window_shell::AppHandle& app) {
  return [&app] { return try_start(app); };
}

void publish(platform::window_shell::AppHandle& app, CaptureLifecycle lifecycle) {
  const core::CoreHandle* core = app.try_state<core::CoreHandle>();
  if (core == nullptr) return;
  std::shared_ptr<CaptureSession> session = managed_session(app);
  // Read before the task is spawned, so the stamp is the time of the event and not of its
  // delivery. Without a session the system clock stands in.
  support::Iso8601Instant at =
      session ? session->interactive.clock->now() : support::SystemClock().now();
  app.spawn([core = *core, at = std::move(at), lifecycle] {
    switch (lifecycle) {
      case CaptureLifecycle::Started:
        core.report_capture_started(at);
        return;
      case CaptureLifecycle::Cancelled:
        core.report_capture_cancelled(at);
        return;
      case CaptureLifecycle::Ignored:
        core.report_capture_ignored(at);
        return;
    }
  });
}

void run(platform::window_shell::AppHandle& app, std::shared_ptr<CaptureSession> session,
         InFlightGuard guard) {
  CaptureSession& s = *session;
  const InteractiveCaptureSeams& seams = s.interactive;
  // This may wait for queue room, so it belongs in the task and not in try_start, which must not
  // block its caller.
  if (const auto* core = app.try_state<core::CoreHandle>()) guard.suppress_update_notice(*core);
  preflight_screen_recording(s);
  const std::optional<std::string> hidden = hide_live_drop_hud_during_capture(app);

  // The job borrows the session by reference; that holds because run_blocking returns only with
  // the job's result, while this frame still owns the session.
  persistence::JobResult<Attempt> ran = persistence::run_blocking(*seams.pool, [&s, &seams] {
    return pipeline::attempt(
        *s.in_flight, s.staging, seams.command(s.staging.file()), seams.tool_deadline,
        seams.change_count,
        [&] { return volume::write_failure_at(s.staging.folder(), seams.statvfs); },
        seams.failed_exit);
  });
  if (!ran) {
    diag(fmt::format("the capture did not run to completion: {}", ran.error()));
    report(app, s, CaptureFailureReason::not_saved(WriteFailureReason::Other), std::nullopt);
  } else {
    // The evidence is read before the attempt is moved away. A withdrawn permission is announced
    // after the capture's own outcome.
    const bool revoked = s.screen_recording.after_evidence(ran->evidence);
    act_on(app, s, std::move(*ran));
    if (revoked) announce_revocation(app);
  }

  // Reached on both branches; an early return added above would leave the HUD hidden.
  restore_drop_hud_after_capture(app, hidden, *seams.clock);
  // Leaving releases the guard: the slot is free for the next capture.
}

}  // namespace tarnwick::capture::pipeline
