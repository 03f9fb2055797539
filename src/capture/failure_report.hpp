#pragma once
// How a failed interactive capture reaches the user: two sentences, what happened and
// what to do, logged and raised as a captureFailed health entry of the core (never a
// toast). A missing or withdrawn screen-recording permission replaces the sentences of
// an unexplained failure to save with its recovery guidance. A cancelled selection is
// not a failure and is never reported.
//
// Threading: any thread; the health entry is handed to the core from a task of the
// shell, so reporting never waits for the core.

#include <optional>
#include <string>

#include "core/actor/notices/health_entries.hpp"
#include "platform/window_shell/app_handle.hpp"
#include "src/capture/capture_failure_reason.hpp"
#include "src/capture/capture_session.hpp"
#include "src/capture/recovery_guidance.hpp"
#include "src/shell/app_error.hpp"

namespace tarnwick::capture::report {

// The failure's message and user action, category "capture". The guidance replaces only
// NotSaved with reason Other.
shell::AppError user_facing_error(const CaptureFailureReason& reason,
                                  const std::optional<RecoveryGuidance>& guidance);

// The degradation start-up raises when the capture store or the run's working folder
// could not be made: no capture can be taken in this run.
core::PlatformDegradation unavailable_this_run();

}  // namespace tarnwick::capture::report

namespace tarnwick::capture::pipeline {

// Logs the failure with the guidance the gate's state selects and the tool's `detail`,
// and raises it as a health entry.
void report(platform::window_shell::AppHandle& app, const CaptureSession& session,
            const CaptureFailureReason& reason, const std::optional<std::string>& detail);

// The screen-recording permission was seen withdrawn: logged with its settings pane and
// raised as a health entry, once per withdrawal.
void announce_revocation(platform::window_shell::AppHandle& app);

}  // namespace tarnwick::capture::pipeline
