#pragma once
// Interactive capture: the user drags an area, and the image becomes a stored capture
// that begins a Drop or joins the Drop in flight. Started by the capture shortcut, the
// tray's capture item and the HUD's "add another capture"; all three call try_start.
// Everything runs inside the single-flight slot, taken before anything else and given
// back only after the HUD was restored. Failures become a captureFailed health entry;
// a cancelled selection is silent.
//
// The application must manage the core as a core::CoreHandle and, when captures are
// available in the run, the session as a std::shared_ptr<CaptureSession>.
//
// Threading: try_start, shortcut_action's handler and publish never wait and may be
// called from any thread, the main thread included. The capture task runs on a task of
// the shell and blocks it on the tool, the store, the core and the main thread.

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/window_shell/app_handle.hpp"
#include "src/capture/capture_session.hpp"
#include "src/capture/in_flight.hpp"

namespace tarnwick::capture {

// What the core is told of a capture request.
enum class CaptureLifecycle : std::uint8_t { Started, Cancelled, Ignored };

namespace pipeline {

// Starts an interactive capture; true when its task was started. False, with a
// diagnostic line, when captures are unavailable in this run (nothing is told to the
// core) or another capture-like operation holds the slot (the core is told the request
// was ignored).
bool try_start(platform::window_shell::AppHandle& app);

// The capture shortcut's handler: each call starts a capture through try_start and
// answers its result. `app` must outlive the handler.
std::function<bool()> shortcut_action(platform::window_shell::AppHandle& app);

// Tells the core, from a task of its own and without waiting, that a capture started,
// was cancelled or was ignored, stamped with the current local time. Without a managed
// core nothing is sent.
void publish(platform::window_shell::AppHandle& app, CaptureLifecycle lifecycle);

// The capture task; holds the slot through `guard` until it returns.
void run(platform::window_shell::AppHandle& app, std::shared_ptr<CaptureSession> session,
         InFlightGuard guard);

}  // namespace pipeline
}  // namespace tarnwick::capture
