#pragma once
// The per-run capture context, built once at start-up and shared: the screen-recording
// gate, the single-flight slot, the capture store, the staging folder, the two sides of
// the clipboard and how interactive captures are taken. When the store cannot be opened
// or the staging folder cannot be made, no session exists for the run and captures are
// unavailable. The application manages it as a std::shared_ptr<CaptureSession>, absent
// for the whole run when captures are unavailable.
//
// Threading: shared by reference count between threads; the gate has its own mutex,
// the slot its own (see in_flight.hpp); the rest is fixed after construction.

#include <memory>

#include "src/capture/clipboard_port.hpp"
#include "src/capture/in_flight.hpp"
#include "src/capture/interactive_capture_seams.hpp"
#include "src/capture/screen_recording_gate.hpp"
#include "src/capture/staging_area.hpp"
#include "src/capture_store/capture_store.hpp"

namespace tarnwick::capture {

struct CaptureSession {
  CaptureSession(std::shared_ptr<capture_store::CaptureStore> store, StagingArea staging,
                 std::shared_ptr<ClipboardPort> clipboard,
                 std::shared_ptr<ClipboardImagePort> clipboard_images,
                 InteractiveCaptureSeams interactive =
                     InteractiveCaptureSeams::for_desktop(session_environment_of_process()))
      : store(std::move(store)),
        staging(std::move(staging)),
        clipboard(std::move(clipboard)),
        clipboard_images(std::move(clipboard_images)),
        interactive(std::move(interactive)) {}

  ScreenRecordingGate screen_recording;
  const std::shared_ptr<InFlight> in_flight = InFlight::create();
  const std::shared_ptr<capture_store::CaptureStore> store;
  const StagingArea staging;
  const std::shared_ptr<ClipboardPort> clipboard;
  const std::shared_ptr<ClipboardImagePort> clipboard_images;
  const InteractiveCaptureSeams interactive;
};

}  // namespace tarnwick::capture
