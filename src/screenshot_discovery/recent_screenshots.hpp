#pragma once
// Finding the screenshots of the last 24 hours, newest first: through the source's query,
// or by listing its screenshot folder. Blocking and stateless: run each call on the
// blocking pool, taking `now` from the wall clock right before it; any thread.

#include <vector>

#include "src/screenshot_discovery/discovery_error.hpp"
#include "src/screenshot_discovery/screenshot_candidate.hpp"
#include "src/screenshot_discovery/screenshot_source.hpp"
#include "support/result.hpp"

namespace tarnwick::screenshot_discovery {

// The query's results in the recent window, possibly none; or why the query gave no
// answer. Only the folder listing filters by file kind, never the query.
support::Result<std::vector<ScreenshotCandidate>, DiscoveryError> recent_screenshots(
    const ScreenshotSource& source, support::WallInstant now);

// The recent screenshots of the source's screenshot folder; every problem gives none.
std::vector<ScreenshotCandidate> scan_screenshot_location(const ScreenshotSource& source,
                                                          support::WallInstant now);

}  // namespace tarnwick::screenshot_discovery
