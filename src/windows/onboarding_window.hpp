#pragma once
// The onboarding window, "onboarding": first-run onboarding, and afterwards the place
// where in-app permission requests are answered. Built on its first show, afterwards
// only hidden and shown. Its close handler counts a close at the usage question as
// skipping it and declines every open permission prompt.
//
// Threading: show, hide and reveal may be called from any thread (the window shell
// forwards the work to the main thread); handle_window_event runs on the main thread.

#include <memory>
#include <string_view>

#include "core/actor/loop/core_handle.hpp"
#include "platform/window_shell/app_handle.hpp"
#include "platform/window_shell/shell_types.hpp"
#include "support/clock.hpp"

namespace tarnwick::windows::onboarding_window {

inline constexpr std::string_view kLabel = "onboarding";
inline constexpr std::string_view kLogPrefix = "tarnwick [onboarding-window] ";

// Shows the window, building it first when it does not exist; true when it was shown.
bool show(platform::window_shell::AppHandle& app);

// Hides the window when it exists (it is kept); a failure is logged.
void hide(platform::window_shell::AppHandle& app);

// Un-hides the application, shows the window and focuses it, each step tried even when
// an earlier one failed; true when showing the window succeeded.
bool reveal(platform::window_shell::AppHandle& app, std::string_view label);

// The onboarding window's part of the window-event hook: on a close request of
// "onboarding", a close at the usage question (step 1) moves onboarding to step 2, and
// the open permission prompts are declined on a task of their own. Hiding the window is
// the general close handler's work.
void handle_window_event(platform::window_shell::AppHandle& app,
                         const platform::window_shell::WindowEvent& event,
                         std::shared_ptr<const support::ClockPort> clock);

// Declines every open permission prompt of the current snapshot, in order, each answer
// awaited before the next; a prompt that cannot be answered is skipped silently.
void decline_pending_prompts(const core::CoreHandle& core);

}  // namespace tarnwick::windows::onboarding_window
