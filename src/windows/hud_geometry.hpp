#pragma once
// The HUD's sizing and placement rules as plain arithmetic on frames (AppKit screen
// coordinates, points). Every minimum and maximum ignores a NaN operand: the other
// operand wins. Pure functions; any thread.

#include <string>

#include "platform/window_shell/geometry.hpp"

namespace tarnwick::windows::hud_window {

using platform::window_shell::Rect;

double min_of(double a, double b);
double max_of(double a, double b);

// 40 root ems (640 when the root em is not a positive finite number), at most 90 % of
// the visible width.
double hud_width(double root_em, double visible_width);

// A page's content height within a visible height: at least 120 pt and at most the
// visible height (the visible height alone when that is below 120).
double clamp_content_height(double height, double visible_height);

// The size, capped by the visible frame, centred in it.
Rect centred_in(const Rect& visible, double width, double height);

// The size, capped by the visible frame, keeping the current x and vertical centre, then
// clamped so that the frame stays inside the visible frame.
Rect kept_in_place(const Rect& visible, const Rect& current, double width, double height);

// Whether a screen's visible frame is the monitor's logical work area: width, height
// and x each within 1.5 pt.
bool matches_work_area(const Rect& visible, const Rect& logical_work_area);

// A frame as the HUD's log lines write it: "({x}, {y}, {w}x{h})".
std::string frame_text(const Rect& rect);

}  // namespace tarnwick::windows::hud_window
