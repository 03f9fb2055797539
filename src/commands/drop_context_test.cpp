// The refused bundle item as the core is told of it: the 1-based ordinal the image-gone
// reason names it by.

#include "src/commands/drop_context.hpp"

#include <gtest/gtest.h>

namespace tarnwick::commands {
namespace {

TEST(DropContext, TheOrdinalSaturatesAtTheLargest32BitValue) {
  const std::pair<std::uint64_t, std::uint32_t> cases[] = {
      {0, 1},
      {2, 3},
      {4'294'967'293, 4'294'967'294},
      {4'294'967'294, 4'294'967'295},
      {4'294'967'295, 4'294'967'295},
      {18'446'744'073'709'551'615u, 4'294'967'295}};
  for (const auto& [position, ordinal] : cases) {
    BundleItemRefusal refusal;
    refusal.position = position;
    EXPECT_EQ(refusal.ordinal(), ordinal) << position;
  }
}

// Nothing to look up: the context is empty but for the note, and not refused.
TEST(DropContext, WithoutAStoreOrCaptureIdsNothingIsResolved) {
  const ResolvedDropContext without_store = drop_context(nullptr, {"cap-1"}, " note ");
  EXPECT_TRUE(std::holds_alternative<CapturePathLookup::Unavailable>(without_store.lookup.outcome));
  core::DropContext expected;
  expected.user_note = " note ";
  EXPECT_EQ(without_store.context, expected);
}

}  // namespace
}  // namespace tarnwick::commands
