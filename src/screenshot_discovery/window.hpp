#pragma once
// The recent window: the 24 hours up to `now`, with no upper end (a file dated after
// `now` stays in), and the order candidates are offered in. Pure functions.

#include <chrono>
#include <vector>

#include "src/screenshot_discovery/screenshot_candidate.hpp"

namespace tarnwick::screenshot_discovery::window {

inline constexpr std::chrono::seconds kRecentWindow{86400};

// The window's start; an instant exactly there is inside.
support::WallInstant cutoff(support::WallInstant now);

// The candidates inside the window, newest first; equal times in path order, paths
// compared component by component. Every candidate in the window is kept.
std::vector<ScreenshotCandidate> within_recent_window(std::vector<ScreenshotCandidate> candidates,
                                                      support::WallInstant now);

}  // namespace tarnwick::screenshot_discovery::window
