#pragma once
// A captured image after the tool: stored in the capture store, then handed to the core,
// appended to the Drop in flight or beginning a Drop of its own, which the HUD then
// shows (or, when it cannot, completes by copying the path).
// A capture the core did not take stays in the store and starts no Drop. Each outcome
// writes its own diagnostic line.
//
// Threading: called from the capture task, which it blocks on the store's write (on the
// session's blocking pool) and on the core's answers; never on the main thread.

#include <chrono>
#include <optional>
#include <string>

#include "platform/window_shell/app_handle.hpp"
#include "src/capture/capture_session.hpp"

namespace tarnwick::capture::pipeline {

// Stores `png` in the session's store, timed from `tool_ended_at`; a failure is reported
// and answers none.
std::optional<capture_store::StoredCapture> store(
    platform::window_shell::AppHandle& app, const CaptureSession& session, std::string png,
    std::chrono::steady_clock::time_point tool_ended_at);

// Hands the stored capture to the core: appended to the Drop in flight, or beginning a
// Drop.
void complete_capture_with_hud_presence(platform::window_shell::AppHandle& app,
                                        const CaptureSession& session,
                                        const capture_store::StoredCapture& stored);

}  // namespace tarnwick::capture::pipeline
