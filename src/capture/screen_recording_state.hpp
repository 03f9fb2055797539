#pragma once
// What is known of the permission to record the screen: not asked yet, granted, denied,
// or seen withdrawn during this run. A plain value; any thread.

#include <cstdint>
#include <string_view>

namespace tarnwick::capture {

enum class ScreenRecordingState : std::uint8_t {
  NotDetermined = 0,
  Granted = 1,
  Denied = 2,
  RevokedObserved = 3,
};

// The variant's name ("Denied"), as logs show the state.
constexpr std::string_view screen_recording_state_name(ScreenRecordingState state) {
  switch (state) {
    case ScreenRecordingState::NotDetermined:
      return "NotDetermined";
    case ScreenRecordingState::Granted:
      return "Granted";
    case ScreenRecordingState::Denied:
      return "Denied";
    case ScreenRecordingState::RevokedObserved:
      break;
  }
  return "RevokedObserved";
}

}  // namespace tarnwick::capture
