#include "src/shell/drivers/snapshot_delivery_log.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tarnwick::shell {
namespace {

using Delivery = support::Result<void, std::string>;

Delivery failed(std::string error) { return support::unexpected(std::move(error)); }

std::string failure_line(const std::string& error) {
  return "tarnwick: could not deliver a state snapshot to the windows: " + error +
         ". They will hold stale state until delivery recovers; repeats are suppressed until "
         "then.";
}

TEST(SnapshotDeliveryLog, LogsTheFirstFailureOfARunAndTheRecoveryWithItsCount) {
  struct Step {
    Delivery delivery;
    std::optional<std::string> line;
  };
  const std::vector<Step> steps = {
      // Success with nothing to recover from says nothing.
      {Delivery(), std::nullopt},
      // Three failures in a row: only the first is written, with its error.
      {failed("no page answered"), failure_line("no page answered")},
      {failed("the socket closed"), std::nullopt},
      {failed("the socket closed"), std::nullopt},
      {Delivery(), "tarnwick: snapshot delivery recovered after 3 consecutive failures"},
      {Delivery(), std::nullopt},
      // A later failure starts a new run, counted from one.
      {failed("no page answered"), failure_line("no page answered")},
      {Delivery(), "tarnwick: snapshot delivery recovered after 1 consecutive failures"},
  };
  SnapshotDeliveryLog log;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(log.note(steps[i].delivery), steps[i].line);
  }
}

}  // namespace
}  // namespace tarnwick::shell
