#pragma once
// Whether a screen reader runs, as the window shell's desktop model says (VoiceOver on a
// Mac; false here unless a test or the launcher page turns it on). The fallback toasts
// stay longer for it.
//
// Threading: any thread; the model guards its own facts.

#include "platform/window_shell/app_handle.hpp"

namespace tarnwick::capture::pipeline {

bool screen_reader_active(platform::window_shell::AppHandle& app);

}  // namespace tarnwick::capture::pipeline
