#pragma once
// The session browse list opened with ⌥⌘P (the HUD without a capture): the shortcut's
// handler asks the core to open the list, asks for a remote scan when it opened, raises
// the list already open, and tells the user when a Drop in flight keeps the HUD.
//
// Threading: the shortcut's handler only spawns; open_browse_hud runs on that task;
// raise_open_hud posts its work to the main thread.

#include <functional>

#include "core/actor/loop/core_handle.hpp"
#include "core/actor/notices/toasts.hpp"
#include "platform/window_shell/app_handle.hpp"

namespace tarnwick::windows::hud_window {

// The handler bound to ⌥⌘P.
std::function<void()> shortcut_action(platform::window_shell::AppHandle& app);
void open_browse_hud(platform::window_shell::AppHandle& app, const core::CoreHandle& core);
void raise_open_hud(platform::window_shell::AppHandle& app);

core::ToastRequest browse_refused_toast();
core::ToastRequest browse_show_failed_toast();

}  // namespace tarnwick::windows::hud_window
