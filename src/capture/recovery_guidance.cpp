/*
 * Turns a screen-recording state into fixed wording for the user, and that wording into an
 * application error. The state picks one of two factories or nothing, so a caller has to handle an
 * empty result before converting.
 */
#include "src/capture/recovery_guidance.hpp"

namespace tarnwick::capture {
namespace {

// Shared by both guidances, since denied and revoked permission are turned on in the same pane.
constexpr const char* kScreenCapturePane =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture";

}  // namespace

RecoveryGuidance RecoveryGuidance::screen_recording_denied() {
  return {
      "Tarnwick does not have permission to record the screen, so the capture could not be "
      "taken.",
      "Open System Settings > Privacy & Security > Screen & System Audio Recording, turn "
      "Tarnwick on, then take the capture again.",
      kScreenCapturePane};
}

RecoveryGuidance RecoveryGuidance::screen_recording_revoked() {
  return {
      "Tarnwick's permission to record the screen was turned off after it started, so the "
      "capture could not be taken.",
      "Open System Settings > Privacy & Security > Screen & System Audio Recording, turn "
      "Tarnwick back on, then try the capture again. If it still fails, restart your Mac — "
      "some macOS releases do not return this permission to an app that was already running "
      "when it was turned off.",
      kScreenCapturePane};
}

std::optional<RecoveryGuidance> RecoveryGuidance::for_state(ScreenRecordingState state) {
  switch (state) {
    case ScreenRecordingState::Denied:
      return screen_recording_denied();
    case ScreenRecordingState::RevokedObserved:
      return screen_recording_revoked();
    // Listed by name with no default, so a compiler that warns about unhandled enumerators can
    // point out a state added later.
    case ScreenRecordingState::NotDetermined:
    case ScreenRecordingState::Granted:
      break;
  }
  return std::nullopt;
}

shell::AppError RecoveryGuidance::to_app_error() const {
  // The pane address is not carried over, so a caller that wants to open it must keep the
  // guidance.
  return {shell::AppErrorCategory::Capture, message, user_action};
}

}  // namespace tarnwick::capture
