/*
 * Reduces a series of delivery results to one line at the start of a run of failures and one at
 * its end, with a single counter as the only state between calls.
 */
#include "src/shell/drivers/snapshot_delivery_log.hpp"

#include <fmt/format.h>

namespace tarnwick::shell {

std::optional<std::string> SnapshotDeliveryLog::note(
    const support::Result<void, std::string>& delivery) {
  if (delivery.has_value()) {
    if (consecutive_failures_ == 0) return std::nullopt;
    const std::uint64_t failures = consecutive_failures_;
    consecutive_failures_ = 0;
    return fmt::format("tarnwick: snapshot delivery recovered after {} consecutive failures",
                       failures);
  }
  // The post-increment tests the count before this failure, so only the step from 0 to 1 goes on
  // to write.
  if (consecutive_failures_++ > 0) return std::nullopt;
  return fmt::format(
      "tarnwick: could not deliver a state snapshot to the windows: {}. They will hold stale "
      "state until delivery recovers; repeats are suppressed until then.",
      delivery.error());
}

}  // namespace tarnwick::shell
