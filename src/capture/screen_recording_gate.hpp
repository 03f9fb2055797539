#pragma once
// What the capture pipeline remembers of the screen-recording permission in this run:
// whether the one request of the run was made, the last known state, and how many
// captures in a row the tool refused while the state said Granted. The third such
// refusal means the permission was withdrawn after start; only a capture that worked
// resets the count. Once RevokedObserved, neither the preflight nor a request changes
// the state: only a capture that works does.
//
// Threading: any thread. One mutex guards the three values; it is held for the preflight
// call and the short updates, never across the request or the tool run.

#include <cstdint>
#include <functional>
#include <mutex>

#include "src/capture/attempt.hpp"
#include "src/capture/screen_recording_state.hpp"

namespace tarnwick::capture {

class ScreenRecordingGate {
 public:
  // Refusals in a row, from Granted, that count as a withdrawn permission.
  static constexpr std::uint8_t kRefusalsBeforeRevoked = 3;

  struct State {
    bool requested_this_run = false;
    ScreenRecordingState last_known = ScreenRecordingState::NotDetermined;
    std::uint8_t consecutive_failures = 0;

    bool operator==(const State&) const = default;
  };

  State get() const;
  void set(const State& state);

  // Asks `preflight` under the mutex and records its answer. True when the one request of
  // the run is due now: the preflight said no, no request was made yet and no withdrawal
  // was seen.
  bool preflight(const std::function<bool()>& preflight);
  // Records the request's answer and that the request was made.
  void after_request(bool granted);
  // Records what an attempt showed; true when it is the refusal that turns the state to
  // RevokedObserved, which is announced once.
  bool after_evidence(PermissionEvidence evidence);

 private:
  mutable std::mutex mutex_;
  State state_;
};

}  // namespace tarnwick::capture
