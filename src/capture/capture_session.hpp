#pragma once
// The per-run capture context, built once at start-up and shared: the screen-recording
// gate, the single-flight slot, the capture store, the staging folder and the two sides
// of the clipboard. When the store cannot be opened or the staging folder cannot be
// made, no session exists for the run and captures are unavailable.
//
// Threading: shared by reference count between threads; the gate has its own mutex,
// the slot its own (see in_flight.hpp); the rest is fixed after construction.

#include <cstdint>
#include <memory>
#include <mutex>

#include "src/capture/clipboard_port.hpp"
#include "src/capture/in_flight.hpp"
#include "src/capture/screen_recording_state.hpp"
#include "src/capture/staging_area.hpp"
#include "src/capture_store/capture_store.hpp"

namespace tarnwick::capture {

// What the capture pipeline remembers of the screen-recording permission in this run.
class ScreenRecordingGate {
 public:
  struct State {
    bool requested_this_run = false;
    ScreenRecordingState last_known = ScreenRecordingState::NotDetermined;
    std::uint8_t consecutive_failures = 0;
  };

  State get() const {
    std::lock_guard lock(mutex_);
    return state_;
  }
  void set(const State& state) {
    std::lock_guard lock(mutex_);
    state_ = state;
  }

 private:
  mutable std::mutex mutex_;
  State state_;
};

struct CaptureSession {
  CaptureSession(std::shared_ptr<capture_store::CaptureStore> store, StagingArea staging,
                 std::shared_ptr<ClipboardPort> clipboard,
                 std::shared_ptr<ClipboardImagePort> clipboard_images)
      : store(std::move(store)),
        staging(std::move(staging)),
        clipboard(std::move(clipboard)),
        clipboard_images(std::move(clipboard_images)) {}

  ScreenRecordingGate screen_recording;
  const std::shared_ptr<InFlight> in_flight = InFlight::create();
  const std::shared_ptr<capture_store::CaptureStore> store;
  const StagingArea staging;
  const std::shared_ptr<ClipboardPort> clipboard;
  const std::shared_ptr<ClipboardImagePort> clipboard_images;
};

}  // namespace tarnwick::capture
