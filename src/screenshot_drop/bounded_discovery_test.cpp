// The search under a deadline, with a source that answers at once.
#include "src/screenshot_drop/bounded_discovery.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "src/screenshot_drop/drop_harness.hpp"

namespace tarnwick::screenshot_drop {
namespace {

// A search started the moment the one before it answered is a search of its own: the walk
// counts as ended once its answer can be read, not a moment later.
TEST(DiscoverWithin, ASearchRightAfterAnAnswerIsStarted) {
  auto source = std::make_shared<testing::ScriptedSource>();
  const support::WallInstant now{};
  for (int search = 0; search < 2000; ++search) {
    auto answer = discover_within(source, now);
    ASSERT_TRUE(answer) << "search " << search << " was refused as "
                        << (answer.error().kind == DiscoveryShortfall::Kind::StillOut
                                ? "still out"
                                : "late or interrupted");
  }
}

}  // namespace
}  // namespace tarnwick::screenshot_drop
