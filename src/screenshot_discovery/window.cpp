/*
 * Drops the candidates older than the window and sorts the rest, working on the vector it takes by
 * value. The cutoff is computed once, so each candidate is measured against the same instant.
 */
#include "src/screenshot_discovery/window.hpp"

#include <algorithm>

#include "support/path.hpp"

namespace tarnwick::screenshot_discovery::window {

// Subtracting first would overflow for a clock near the minimum, so the check adds the window to
// the minimum instead.
support::WallInstant cutoff(support::WallInstant now) {
  // A clock reading this close to the start of time cannot be before any file.
  if (now < support::WallInstant::min() + kRecentWindow) return support::WallInstant::min();
  return now - kRecentWindow;
}

std::vector<ScreenshotCandidate> within_recent_window(std::vector<ScreenshotCandidate> candidates,
                                                      support::WallInstant now) {
  const support::WallInstant start = cutoff(now);
  std::erase_if(candidates,
                [&](const ScreenshotCandidate& candidate) { return candidate.created < start; });
  // Newest first, so 10:05 comes before 10:00; stable, so entries equal in both time and path keep
  // their incoming order.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const ScreenshotCandidate& a, const ScreenshotCandidate& b) {
                     if (a.created != b.created) return a.created > b.created;
                     return support::compare_paths(a.path.native(), b.path.native()) < 0;
                   });
  return candidates;
}

}  // namespace tarnwick::screenshot_discovery::window
