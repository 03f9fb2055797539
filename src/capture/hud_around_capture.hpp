#pragma once
// The HUD around an interactive capture: the HUD of the Drop in flight is hidden while
// the capture tool is on screen, and afterwards shown again, for the same Drop or for
// the Drop that replaced it. A Drop whose HUD cannot be shown is cancelled, so that no
// Drop stays in flight unseen.
//
// Threading: called from the capture task; the HUD's own work runs on the main thread,
// which these functions post to and wait for. Never call them on the main thread.

#include <optional>
#include <string>

#include "platform/window_shell/app_handle.hpp"
#include "support/clock.hpp"

namespace tarnwick::capture::pipeline {

// Hides the HUD when a Drop is in flight and answers that Drop's id; none when no core or
// no HUD is managed, its snapshot is lost or no Drop is in flight (nothing is hidden
// then).
std::optional<std::string> hide_live_drop_hud_during_capture(
    platform::window_shell::AppHandle& app);

// Shows the HUD again after the capture. `hidden_drop_id` is what the hide answered;
// `clock` stamps a cancel.
void restore_drop_hud_after_capture(platform::window_shell::AppHandle& app,
                                    const std::optional<std::string>& hidden_drop_id,
                                    const support::ClockPort& clock);

}  // namespace tarnwick::capture::pipeline
