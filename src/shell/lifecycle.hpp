#pragma once
// The focus rules of a menu-bar application whose ordinary windows are only ever hidden:
// a second launch un-hides the running instance, a close request hides the window
// (never destroys it), and closing the last ordinary window, or hiding the HUD, gives
// focus back to the application the user came from. Main thread, except
// visible_window_labels (any thread).

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window_shell/app_handle.hpp"
#include "platform/window_shell/shell_types.hpp"

namespace tarnwick::shell::lifecycle {

enum class LifecycleAction { UnhideApplication, ShowMainWindow, FocusMainWindow };

// What a later launch of the program does to the running instance.
inline constexpr LifecycleAction kSecondLaunchActions[] = {LifecycleAction::UnhideApplication};

// Lets a visible HUD take key focus; true when it was visible and took it.
using TakeKeyForVisibleHud = std::function<bool(platform::window_shell::AppHandle& app)>;

// The windows that count when deciding whether the application may be hidden: "main",
// "about", "history", "settings", "onboarding" (not the HUD, the toast panel or the
// launcher).
bool is_ordinary_window(std::string_view label);

void on_second_instance(platform::window_shell::AppHandle& app,
                        const std::vector<std::string>& args, const std::string& cwd);

// Applies each action in order; a failure is logged and the next action still runs.
void apply_actions(platform::window_shell::AppHandle& app,
                   std::span<const LifecycleAction> actions);

// The window-event hook: acts on a close request only, and always prevents the close.
void handle_window_event(platform::window_shell::AppHandle& app,
                         const platform::window_shell::WindowEvent& event,
                         const TakeKeyForVisibleHud& take_key_for_visible_hud);

// After the HUD was hidden: hides the application when it is active and no ordinary
// window is visible, so that focus returns to where the user was.
void return_focus_after_hud_hide(platform::window_shell::AppHandle& app);

// The labels of the windows visible now; a window whose visibility cannot be read
// counts as hidden.
std::vector<std::string> visible_window_labels(const platform::window_shell::AppHandle& app);

}  // namespace tarnwick::shell::lifecycle
