#pragma once
// The copy-path completion: when a stored capture (or a registered screenshot) cannot
// be shown in the HUD, its file path goes to the clipboard and a completion toast says
// whether it got there. A failed copy is reported, never retried. A path that is not
// valid UTF-8 is never written to the clipboard.
//
// Threading: blocks the calling thread on the clipboard write and the core's answer to
// the toast; call it off the main thread and holding no lock the core may wait on.

#include <filesystem>
#include <string>

#include "platform/window_shell/app_handle.hpp"
#include "src/capture/clipboard_port.hpp"
#include "src/capture/fallback_toasts.hpp"
#include "src/capture_store/capture_store.hpp"

namespace tarnwick::capture::pipeline {

// Copies `path` and asks the application's core to show the completion toast of
// `subject`. Without a managed core, nothing is copied and nothing shown (only a log
// line).
void complete_fallback_capture_for(platform::window_shell::AppHandle& app, ClipboardPort& clipboard,
                                   FallbackSubject subject, const std::string& capture_id,
                                   const std::filesystem::path& path);

}  // namespace tarnwick::capture::pipeline
