#pragma once
// What the user can do about a missing screen-recording permission: the two sentences
// and the System Settings pane that fixes it. Two exist: the permission was denied, and
// it was withdrawn while Tarnwick ran. A plain value; any thread.

#include <optional>
#include <string>

#include "src/capture/screen_recording_state.hpp"
#include "src/shell/app_error.hpp"

namespace tarnwick::capture {

struct RecoveryGuidance {
  std::string message;
  std::string user_action;
  std::string recovery_pane;

  bool operator==(const RecoveryGuidance&) const = default;

  static RecoveryGuidance screen_recording_denied();
  static RecoveryGuidance screen_recording_revoked();
  // The guidance for the gate's state: Denied and RevokedObserved have one, the others
  // none.
  static std::optional<RecoveryGuidance> for_state(ScreenRecordingState state);

  // A capture error with the message and the user action.
  shell::AppError to_app_error() const;
};

}  // namespace tarnwick::capture
