/*
 * Turns a capture failure into a message and an action, writes both to the diagnostic log and
 * raises them as a health entry. `report` reads the permission state from the session's gate,
 * derives the guidance from it and passes guidance and reason to `user_facing_error`, which alone
 * decides whose sentences win. The resulting error feeds both the log line and the entry, so the
 * two carry the same words. `announce_revocation` takes the same route without a failure reason.
 */
#include "src/capture/failure_report.hpp"

#include <fmt/format.h>

#include "src/shell/health_promotion.hpp"
#include "support/fatal.hpp"

namespace tarnwick::capture::report {

shell::AppError user_facing_error(const CaptureFailureReason& reason,
                                  const std::optional<RecoveryGuidance>& guidance) {
  // Fixes the category, so the cases that use it differ only in their two sentences.
  auto capture = [](std::string message, std::string user_action) {
    return shell::AppError{shell::AppErrorCategory::Capture, std::move(message),
                           std::move(user_action)};
  };
  switch (reason.kind) {
    case CaptureFailureReason::Kind::IncompleteImage:
      return capture(fmt::format("The screenshot was not saved because the image file was "
                                 "incomplete ({}).",
                                 png_defect_text(reason.defect)),
                     "Take the capture again. If it keeps failing, check that your startup disk "
                     "has free space.");
    case CaptureFailureReason::Kind::ToolDidNotStart:
      // Here the tool is the desktop's area tool, and it does not start when none is
      // installed.
      return capture(
          "Tarnwick found no screen-capture tool that works in this session, so no screenshot "
          "was taken.",
          "Install grim and slurp (wlroots desktops) or maim (X11); on GNOME or KDE under "
          "Wayland press PrtSc and use Drop Latest Screenshot.");
    case CaptureFailureReason::Kind::ToolDidNotFinish:
      return capture(
          "The screen capture did not finish, so Tarnwick stopped it and no screenshot was saved.",
          "Make sure your screen is unlocked, then press the capture shortcut again.");
    case CaptureFailureReason::Kind::ToolFailed: {
      // The tool is installed and ran: its own message, in the diagnostic log, says why
      // (no X display, a grab refused, a compositor without the protocols slurp and grim
      // need).
      const std::string tool = reason.tool.empty() ? "" : " " + reason.tool;
      // The tool's name alone picks the advice: "grim" leads to the PrtSc route, while "maim" or
      // an empty name leads to pressing the shortcut again.
      const bool wayland = reason.tool == "slurp" || reason.tool == "grim";
      // `tool` brings its own leading space, so an empty name leaves no double space in the
      // sentence.
      return capture(
          fmt::format("The screen-capture tool{} failed, so no screenshot was taken.", tool),
          wayland ? "Read its message in Tarnwick's diagnostic log; on GNOME or KDE under "
                    "Wayland, press PrtSc and use Drop Latest Screenshot instead."
                  : "Read its message in Tarnwick's diagnostic log, then press the capture "
                    "shortcut again.");
    }
    // The one kind that leaves the switch: its sentences depend on the write reason and the
    // guidance, weighed below.
    case CaptureFailureReason::Kind::NotSaved:
      break;
  }
  // A specific write reason wins over the guidance: NoSpace with the permission denied still gives
  // the disk advice.
  if (reason.write == WriteFailureReason::Other && guidance) return guidance->to_app_error();
  return to_app_error(reason.write);
}

// Only builds the value; unlike `report`, it neither logs nor promotes, which is left to the
// caller.
core::PlatformDegradation unavailable_this_run() {
  return {core::PlatformDegradation::Kind::Capture,
          "Tarnwick cannot take screenshots in this session because it could not open the folder "
          "it saves them in.",
          "Check that your startup disk has free space and is reachable, then quit Tarnwick from "
          "the menu bar icon and start it again."};
}

}  // namespace tarnwick::capture::report

namespace tarnwick::capture::pipeline {
namespace {

// Only the two sentences cross over; the degradation's own kind takes the place of the error's
// category.
void raise_health_entry(platform::window_shell::AppHandle& app, const shell::AppError& error) {
  shell::health::promote(app, core::PlatformDegradation{core::PlatformDegradation::Kind::Capture,
                                                        error.message, error.user_action});
}

}  // namespace

void report(platform::window_shell::AppHandle& app, const CaptureSession& session,
            const CaptureFailureReason& reason, const std::optional<std::string>& detail) {
  // Read once, so the guidance and the state named in the log agree even if the gate changes
  // meanwhile.
  const ScreenRecordingState state = session.screen_recording.get().last_known;
  const std::optional<RecoveryGuidance> guidance = RecoveryGuidance::for_state(state);
  const shell::AppError error = report::user_facing_error(reason, guidance);
  support::diag(fmt::format("{} {}", error.message, error.user_action));
  raise_health_entry(app, error);
  // Logged whenever a guidance exists, even when the reason kept its own sentences and the user
  // never sees the guidance.
  if (guidance) {
    support::diag(fmt::format("screen recording state is {}; recovery pane: {}",
                              screen_recording_state_name(state), guidance->recovery_pane));
  }
  // The tool's own words go to the log only, not into the health entry.
  if (detail) support::diag(fmt::format("the capture tool reported: {}", *detail));
}

// Keeps no record of earlier calls, so each call logs and promotes again; holding it to once per
// withdrawal is up to the caller.
void announce_revocation(platform::window_shell::AppHandle& app) {
  const RecoveryGuidance guidance = RecoveryGuidance::screen_recording_revoked();
  const shell::AppError error = guidance.to_app_error();
  support::diag(fmt::format("{} {}", error.message, error.user_action));
  support::diag(fmt::format("recovery pane: {}", guidance.recovery_pane));
  raise_health_entry(app, error);
}

}  // namespace tarnwick::capture::pipeline
