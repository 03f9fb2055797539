#pragma once
// What happens when the HUD panel loses key focus: a user who clicks into another
// application closes whatever the HUD presents, except within the show grace (the HUD
// takes key back), while the left button is down (a native drag probe decides later),
// and while Finder is in front. The decision is taken on the main thread after AppKit
// has finished moving key focus; the core requests of a cancel run in a spawned task.
//
// Threading: main thread, except defer_resign_decision and cancel's spawned task.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/window_shell/app_handle.hpp"
#include "src/windows/hud_panel.hpp"

namespace tarnwick::windows::hud_window {

enum class KeyLossAction { Ignore, ProbeNativeDrag, Reassert, Cancel };
std::string_view key_loss_action_name(KeyLossAction action);

struct KeyLossFacts {
  std::optional<std::chrono::milliseconds> elapsed;  // none: never shown
  bool suppressed = false;
  bool visible = false;
  bool app_owns_key = false;
  bool in_grace = false;
  bool left_mouse_down = false;
  bool finder_owns_interaction = false;
};

KeyLossAction key_loss_action(const KeyLossFacts& facts);

// Posts decide_key_loss to the main thread.
void defer_resign_decision(platform::window_shell::AppHandle& app);
void decide_key_loss(platform::window_shell::AppHandle& app);
void reassert_hud_key(platform::window_shell::AppHandle& app);
void verify_reasserted_key(platform::window_shell::AppHandle& app);
void cancel_after_key_loss(platform::window_shell::AppHandle& app);
// Makes the panel key and gives its page keyboard focus.
HudResult try_reassert_hud_key(platform::window_shell::AppHandle& app);
// The window lifecycle's hook once the last ordinary window closed: true when the HUD
// was visible and took key.
bool take_key_for_visible_hud(platform::window_shell::AppHandle& app);

bool app_owns_the_key_window(platform::window_shell::AppHandle& app);
bool finder_owns_interaction(platform::window_shell::AppHandle& app);
std::string frontmost_application_identity(platform::window_shell::AppHandle& app);

}  // namespace tarnwick::windows::hud_window
