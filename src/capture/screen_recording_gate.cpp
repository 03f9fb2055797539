/*
 * Moves one remembered permission state under a mutex, from three inputs: the system's quick
 * check, the answer to a request, and what a capture attempt showed. A caller runs preflight
 * first, makes the request outside the lock when that returns true, and reports the answer through
 * after_request; attempts report through after_evidence.
 */
#include "src/capture/screen_recording_gate.hpp"

namespace tarnwick::capture {

using enum ScreenRecordingState;

ScreenRecordingGate::State ScreenRecordingGate::get() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void ScreenRecordingGate::set(const State& state) {
  std::lock_guard lock(mutex_);
  state_ = state;
}

bool ScreenRecordingGate::preflight(const std::function<bool()>& preflight) {
  std::lock_guard lock(mutex_);
  // The callback runs with the mutex held, so it must not call back into this gate.
  const bool granted = preflight();
  // A withdrawal seen in this run outlasts what the system says until a capture works.
  if (state_.last_known == RevokedObserved) return false;
  state_.last_known = granted ? Granted : Denied;
  return !granted && !state_.requested_this_run;
}

void ScreenRecordingGate::after_request(bool granted) {
  std::lock_guard lock(mutex_);
  if (state_.last_known != RevokedObserved) state_.last_known = granted ? Granted : Denied;
  state_.requested_this_run = true;
}

bool ScreenRecordingGate::after_evidence(PermissionEvidence evidence) {
  std::lock_guard lock(mutex_);
  switch (evidence) {
    case PermissionEvidence::Works:
      state_.last_known = Granted;
      state_.consecutive_failures = 0;
      return false;
    case PermissionEvidence::Refused:
      break;
    case PermissionEvidence::NoEvidence:
      return false;
  }
  switch (state_.last_known) {
    case NotDetermined:
    case Denied:
      state_.last_known = Denied;
      return false;
    case Granted:
      if (state_.consecutive_failures < 255) ++state_.consecutive_failures;
      // With a limit of 3, counts 1 and 2 stay Granted and the third goes on to the withdrawal.
      if (state_.consecutive_failures < kRefusalsBeforeRevoked) return false;
      state_.last_known = RevokedObserved;
      return true;
    case RevokedObserved:
      break;
  }
  return false;
}

}  // namespace tarnwick::capture
