#pragma once
// The toast panel: the shell window "toast" (page "toast.html") whose content moves into
// a non-activating floating panel of class TarnwickToastPanel, so that a toast floats
// above other applications and can take key focus without activating Tarnwick. Built at
// the first show, then kept for the life of the process and only ordered in and out.
// This file holds the building, the placement across the top of the work area, the show
// and hide, and the page's height reports.
//
// Threading: everything here except TOAST_PANEL runs on the main thread and fails with
// its "ran off the main thread" text elsewhere. TOAST_PANEL is written only there.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/model/snapshot/toast.hpp"
#include "platform/window_shell/app_handle.hpp"
#include "platform/window_shell/geometry.hpp"
#include "support/result.hpp"

namespace tarnwick::windows::toast_window {

using platform::window_shell::Rect;
using ToastPanelRef = std::int64_t;
using ToastResult = support::Result<void, std::string>;

inline constexpr std::string_view kToastLabel = "toast";
inline constexpr std::string_view kToastPanelClass = "TarnwickToastPanel";
inline constexpr double kMinimumToastHeight = 24;

// The panel's window number in the panel model; 0 until built.
inline std::atomic<ToastPanelRef> TOAST_PANEL{0};

// Builds the shell window and the panel (the first show does this).
ToastResult build_window(platform::window_shell::AppHandle& app);
// The toast panel for the window "toast".
support::Result<ToastPanelRef, std::string> ns_window_ref(platform::window_shell::AppHandle& app,
                                                          std::string_view label);
// The visible frame the toast is placed in: the HUD's screen while the HUD is up, else
// the toast panel's own screen, else the first screen.
support::Result<Rect, std::string> toast_work_area(platform::window_shell::AppHandle& app,
                                                   ToastPanelRef panel);

// Builds the panel if needed, places it across the top of the work area and orders it
// in; takes key focus (without activating the application) for the outcomes that wait
// for the user.
ToastResult show_on_main_thread(platform::window_shell::AppHandle& app, core::ToastOutcome outcome);
void hide_on_main_thread(platform::window_shell::AppHandle& app);

// The page's height report: at least 24 pt, at most the work height, top edge kept;
// changes under 0.5 pt are ignored.
ToastResult apply_content_height(platform::window_shell::AppHandle& app, double height);

// "Success", "Failure", ... as the diagnostic lines write an outcome.
std::string_view outcome_title(core::ToastOutcome outcome);

}  // namespace tarnwick::windows::toast_window
