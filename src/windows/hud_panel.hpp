#pragma once
// The HUD panel: the shell window "hud" (page "hud.html") whose content moves into a
// non-activating floating panel of class TarnwickHudPanel, so that the HUD can take key
// focus above other applications without activating Tarnwick. Built once at start-up
// (and again by a show when the window has gone), never closed, only ordered in and out.
// This file holds the building, the placement and sizing rules, and the reactions to
// display changes, user moves and page height reports.
//
// Threading: functions that touch the panel run on the main thread and fail with their
// "ran off the main thread" text elsewhere; the observer callbacks arrive there.
// content_height, stored_root_em and the monitor queries are callable from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/window_shell/app_handle.hpp"
#include "src/windows/hud_state.hpp"
#include "support/result.hpp"

namespace tarnwick::windows::hud_window {

using platform::window_shell::Monitor;
using platform::window_shell::NativeScreen;
using PanelRef = std::int64_t;
using HudResult = support::Result<void, std::string>;

inline constexpr std::string_view kHudLabel = "hud";
inline constexpr std::string_view kHudPanelClass = "TarnwickHudPanel";

// Builds the window at start-up; a failure is only warned about (a later show builds it
// again).
void setup(platform::window_shell::AppHandle& app);
// Builds the shell window and the panel and registers the panel's observer; answers the
// window's label.
support::Result<std::string, std::string> build_window(platform::window_shell::AppHandle& app);
// The HUD panel for the window "hud".
support::Result<PanelRef, std::string> ns_window_ref(platform::window_shell::AppHandle& app,
                                                     std::string_view label);

support::Result<Monitor, std::string> monitor_under_cursor(platform::window_shell::AppHandle& app);
std::optional<NativeScreen> ns_screen_matching_monitor(platform::window_shell::AppHandle& app,
                                                       const Monitor& monitor);
// Sizes and centres the HUD on the monitor's screen.
HudResult place_on(platform::window_shell::AppHandle& app, const Monitor& monitor);
// The only way the program sets the panel's frame.
void apply_hud_frame(platform::window_shell::AppHandle& app, PanelRef panel, const Rect& frame);

// Applies a page's content height report (a finite height, a positive finite root em).
HudResult apply_content_height(platform::window_shell::AppHandle& app, double height,
                               double root_em);
void apply_content_frame(platform::window_shell::AppHandle& app, PanelRef panel,
                         const Rect& visible, double width, double height);
void apply_stored_content_frame(platform::window_shell::AppHandle& app, PanelRef panel);
void recentre_on_primary(platform::window_shell::AppHandle& app, PanelRef panel);

// The panel observer's callbacks.
void on_screen_parameters_changed(platform::window_shell::AppHandle& app);
void on_hud_moved(platform::window_shell::AppHandle& app);
void on_hud_resigned_key(platform::window_shell::AppHandle& app);

// The page-load lines of the window "hud"; other windows are ignored.
void on_page_load(const platform::window_shell::PageLoadEvent& event);

}  // namespace tarnwick::windows::hud_window
