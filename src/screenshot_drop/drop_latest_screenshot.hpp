#pragma once
// Drop Latest Screenshot: finds the newest screenshot of the last 24 hours, registers it
// where it lies as an External capture and starts a Drop for it, which the HUD then
// shows from the published snapshot. Without a HUD window the Drop is cancelled again and
// the screenshot's path copied instead. Refusals end in a toast through the core, and
// every turn of a run writes one diagnostic line; nothing is returned to a caller.
//
// A run reads, from the application's managed state, the `core::CoreHandle` and the
// `std::shared_ptr<capture::CaptureSession>` that start-up put there (a null or missing
// session means captures are unavailable this run). Runs are independent; the
// single-flight slot, taken once discovery has found something, is their only exclusion.
//
// Threading: `shortcut_action`'s handler returns at once from any thread; `start` and
// `run` block their thread (discovery, registration and rollbacks on a blocking pool of
// their own, core requests) until the run ends.

#include <functional>
#include <memory>

#include "platform/window_shell/app_handle.hpp"
#include "src/screenshot_discovery/screenshot_source.hpp"

namespace tarnwick::screenshot_drop {

// The handler of the Drop Latest Screenshot shortcut. It holds `app`, which must outlive
// it (the shell outlives its shortcuts); each call spawns `start` detached on the shell's
// task threads and returns at once, with no debounce.
std::function<void()> shortcut_action(platform::window_shell::AppHandle& app);

// The Drop Latest Screenshot task: one whole run on the calling thread, for callers that
// spawn it detached (the shortcut's handler, the menu).
void start(platform::window_shell::AppHandle& app);

// What a run works with besides the managed state.
struct RunSeams {
  // Where screenshots are looked for; none: this platform's, over the environment as it
  // is when the run starts.
  std::shared_ptr<const screenshot_discovery::ScreenshotSource> source;
};

// One whole run on the calling thread, with `seams` in place of the platform's.
void run(platform::window_shell::AppHandle& app, const RunSeams& seams = {});

}  // namespace tarnwick::screenshot_drop
