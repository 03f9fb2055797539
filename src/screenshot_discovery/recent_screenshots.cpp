/*
 * Offers two routes to the recent screenshots. One resolves the records of the source's query and
 * applies the window here; the other hands the source's folder to scan_directory, which does both
 * itself. Each passes on the source's own inspector.
 */
#include "src/screenshot_discovery/recent_screenshots.hpp"

#include "src/screenshot_discovery/resolve.hpp"
#include "src/screenshot_discovery/scan_directory.hpp"
#include "src/screenshot_discovery/window.hpp"

namespace tarnwick::screenshot_discovery {

support::Result<std::vector<ScreenshotCandidate>, DiscoveryError> recent_screenshots(
    const ScreenshotSource& source, support::WallInstant now) {
  auto records = source.query();
  if (!records) return support::unexpected(std::move(records.error()));
  // candidates_from tests only query dates, so times taken from files still need the window.
  return window::within_recent_window(candidates_from(*records, now, source.inspect()), now);
}

std::vector<ScreenshotCandidate> scan_screenshot_location(const ScreenshotSource& source,
                                                          support::WallInstant now) {
  const std::optional<std::filesystem::path> folder = source.screenshot_location();
  if (!folder) return {};
  return scan_directory(*folder, now, source.inspect());
}

}  // namespace tarnwick::screenshot_discovery
