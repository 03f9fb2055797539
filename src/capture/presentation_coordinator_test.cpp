// The show-attempt numbering: only the pending attempt's failure counts, Degraded is
// final, and the bounded memory of terminal keys.

#include "src/capture/presentation_coordinator.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace tarnwick::capture {
namespace {

using Kind = CoordinatedPresentationState::Kind;

TEST(PresentationCoordinator, OnlyTheLatestPendingAttemptMatches) {
  struct Case {
    const char* what;
    std::optional<Kind> recorded_after_first;  // none: a second attempt follows at once
    bool second_begins;
  };
  const Case cases[] = {
      {"shown again while pending", std::nullopt, true},
      {"presented, then shown again", Kind::Presented, true},
      {"degraded is final", Kind::Degraded, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PresentationCoordinator coordinator;
    auto first = coordinator.begin_attempt("cap-1", "drop-1");
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->attempt, 1u);  // the first attempt is 1
    EXPECT_TRUE(coordinator.matches_pending(*first));
    if (c.recorded_after_first)
      coordinator.remember_terminal(first->key, {*c.recorded_after_first, first->attempt});
    auto second = coordinator.begin_attempt("cap-1", "drop-1");
    EXPECT_FALSE(coordinator.matches_pending(*first));
    ASSERT_EQ(second.has_value(), c.second_begins);
    if (second) {
      EXPECT_EQ(second->attempt, first->attempt + 1);
      EXPECT_TRUE(coordinator.matches_pending(*second));
    }
  }
}

TEST(PresentationCoordinator, AttemptsAreNumberedAcrossKeysAndTheSameNumberElsewhereNeverMatches) {
  PresentationCoordinator coordinator;
  auto a = coordinator.begin_attempt("cap-a", "drop-1");
  auto b = coordinator.begin_attempt("cap-b", "drop-1");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(b->attempt, a->attempt + 1);
  EXPECT_FALSE(coordinator.matches_pending(PresentationAttempt{b->key, a->attempt}));
  // Another Drop of the same capture is another presentation.
  EXPECT_FALSE(coordinator.matches_pending(PresentationAttempt{{"cap-a", "drop-2"}, a->attempt}));
}

TEST(PresentationCoordinator, AnExhaustedCounterHandsOutNoMoreAttempts) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  PresentationCoordinator coordinator(kMax - 1);
  auto last = coordinator.begin_attempt("cap-1", "drop-1");
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(last->attempt, kMax);
  EXPECT_FALSE(coordinator.begin_attempt("cap-2", "drop-2").has_value());
  EXPECT_TRUE(coordinator.matches_pending(*last));  // the last attempt stays valid
}

PresentationKey key_number(int n) {
  return {"cap-" + std::to_string(n), "drop-" + std::to_string(n)};
}

// Makes keys first..last terminal (Presented), in turn.
void record_presented(PresentationCoordinator& coordinator, int first, int last) {
  for (int n = first; n <= last; ++n) {
    const PresentationKey key = key_number(n);
    auto attempt = coordinator.begin_attempt(key.capture_id, key.drop_id);
    ASSERT_TRUE(attempt.has_value());
    coordinator.remember_terminal(key, {Kind::Presented, attempt->attempt});
  }
}

TEST(PresentationCoordinator, The1025thTerminalKeyForgetsTheFirstEvenWhenDegraded) {
  PresentationCoordinator coordinator;
  auto first = coordinator.begin_attempt("cap-0", "drop-0");
  ASSERT_TRUE(first.has_value());
  coordinator.remember_terminal(first->key, {Kind::Degraded, first->attempt});
  record_presented(coordinator, 1, 1023);  // 1024 terminal keys: all remembered
  EXPECT_FALSE(coordinator.begin_attempt("cap-0", "drop-0").has_value());
  record_presented(coordinator, 1024, 1024);
  EXPECT_FALSE(coordinator.state_of(first->key).has_value());
  EXPECT_TRUE(coordinator.state_of(key_number(1)).has_value());
  EXPECT_TRUE(coordinator.begin_attempt("cap-0", "drop-0").has_value());  // starts afresh
}

TEST(PresentationCoordinator, AReRecordedKeyMovesToTheBackOnce) {
  PresentationCoordinator coordinator;
  record_presented(coordinator, 0, 1023);
  record_presented(coordinator, 0, 0);  // key 0 again: now the newest, not a duplicate
  record_presented(coordinator, 1024, 1024);
  // Key 1 was the oldest; had key 0 stayed at the front (or appeared twice), it would
  // have gone instead.
  EXPECT_TRUE(coordinator.state_of(key_number(0)).has_value());
  EXPECT_FALSE(coordinator.state_of(key_number(1)).has_value());
  record_presented(coordinator, 1025, 2046);
  EXPECT_TRUE(coordinator.state_of(key_number(0)).has_value());  // 1023 newer keys only
  record_presented(coordinator, 2047, 2047);
  EXPECT_FALSE(coordinator.state_of(key_number(0)).has_value());
}

TEST(PresentationCoordinator, AKeyBackToPendingKeepsItsEntryWhenItLeavesTheOrder) {
  PresentationCoordinator coordinator;
  record_presented(coordinator, 0, 0);
  auto again = coordinator.begin_attempt("cap-0", "drop-0");
  ASSERT_TRUE(again.has_value());
  record_presented(coordinator, 1, 1024);  // pushes key 0 out of the terminal order
  EXPECT_EQ(coordinator.state_of(key_number(0)),
            (CoordinatedPresentationState{Kind::Pending, again->attempt}));
  EXPECT_TRUE(coordinator.matches_pending(*again));
}

}  // namespace
}  // namespace tarnwick::capture
