/*
 * Starts the search on a thread that is not joined, waits for it until a fixed instant, and
 * translates a missing answer into a shortfall. The results are nested: a search that ended with a
 * DiscoveryError still counts as an answer, and the outer error is for a search that gave none.
 */
#include "src/screenshot_drop/bounded_discovery.hpp"

#include "src/screenshot_discovery/recent_screenshots.hpp"
#include "support/concurrency/unjoined_calls.hpp"

namespace tarnwick::screenshot_drop {

support::Result<DiscoveryAnswer, DiscoveryShortfall> discover_within(
    std::shared_ptr<const screenshot_discovery::ScreenshotSource> source, support::WallInstant now,
    std::chrono::nanoseconds deadline) {
  // One key: every search walks the same pictures folder.
  static support::UnjoinedCalls walks("tarnwick-walk");
  // Fixed before the start, so time spent getting the walk under way counts against the deadline;
  // the steady clock keeps changes of the wall clock out of it.
  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(deadline);
  auto answer = walks
                    .start("pictures",
                           [source = std::move(source), now] {
                             return screenshot_discovery::recent_screenshots(*source, now);
                           })
                    .wait_until(until);
  if (answer) return std::move(*answer);
  switch (answer.error().kind) {
    case support::CallShortfall::Kind::Late:
      return support::unexpected(DiscoveryShortfall{DiscoveryShortfall::Kind::Late, {}});
    case support::CallShortfall::Kind::StillOut:
      return support::unexpected(DiscoveryShortfall{DiscoveryShortfall::Kind::StillOut, {}});
    // Leaves the switch for the return below, the one that carries the reason along.
    case support::CallShortfall::Kind::Interrupted:
      break;
  }
  return support::unexpected(
      DiscoveryShortfall{DiscoveryShortfall::Kind::Interrupted, std::move(answer.error().why)});
}

}  // namespace tarnwick::screenshot_drop
