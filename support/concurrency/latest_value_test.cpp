/*
 * Exercises the versioned cell from both sides: one thread publishes, closes or requests a stop
 * while the test thread reads or waits. The waits start from a known version, mostly 0 for the
 * initial value, so the expected outcome follows from whether the cell has moved past it.
 * Deadlines of ten seconds only bound a wait that should end early; the short ones are meant to
 * expire.
 */
#include "support/concurrency/latest_value.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace tarnwick::support {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Why a wait ended without a newer value; none when it answered one.
std::optional<WaitEnd> end_of(const LatestValue<int>::Change& change) {
  const auto* end = std::get_if<WaitEnd>(&change);
  return end ? std::optional<WaitEnd>(*end) : std::nullopt;
}

TEST(LatestValue, ReadGivesTheLatestPublishedValue) {
  LatestValue<std::string> cell("initial");
  EXPECT_EQ(cell.read().version, 0u);
  EXPECT_EQ(*cell.read().value, "initial");
  EXPECT_EQ(cell.publish("one"), 1u);
  EXPECT_EQ(cell.publish("two"), 2u);
  auto current = cell.read();
  EXPECT_EQ(current.version, 2u);
  EXPECT_EQ(*current.value, "two");
}

TEST(LatestValue, AWaiterWakesOnANewerVersion) {
  LatestValue<int> cell(0);
  std::jthread publisher([&] {
    std::this_thread::sleep_for(20ms);
    cell.publish(42);
  });
  // A publish that came before this wait began would satisfy it too, since version 1 is already
  // newer than 0.
  auto seen = cell.wait_newer(0, Clock::now() + 10s);
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->version, 1u);
  EXPECT_EQ(*seen->value, 42);
}

TEST(LatestValue, AWaiterReturnsAtOnceWhenAlreadyBehind) {
  LatestValue<int> cell(0);
  cell.publish(1);
  // The condition is tested before the deadline counts, so a value that is already newer wins over
  // an expired deadline.
  auto seen = cell.wait_newer(0, Clock::now());  // deadline already passed
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(*seen->value, 1);
}

TEST(LatestValue, AWaiterGivesUpAtItsDeadline) {
  LatestValue<int> cell(0);
  cell.publish(1);
  auto start = Clock::now();
  // Version 1 has been seen, so the value published above is not newer and the wait runs its full
  // 30 ms.
  EXPECT_EQ(cell.wait_newer(1, start + 30ms), std::nullopt);
  EXPECT_GE(Clock::now() - start, 30ms);
}

TEST(LatestValue, CloseWakesWaiters) {
  LatestValue<int> cell(0);
  std::jthread closer([&] {
    std::this_thread::sleep_for(20ms);
    cell.close();
  });
  // Closing ends the wait but leaves the version at 0, so there is no value to answer with.
  EXPECT_EQ(cell.wait_newer(0, Clock::now() + 10s), std::nullopt);
}

// Whatever ends a wait for a change, from another thread while the waiter waits, is what
// the wait answers.
TEST(LatestValue, WaitChangeAnswersWhatEndedTheWait) {
  using Change = LatestValue<int>::Change;
  struct Case {
    const char* name;
    std::optional<std::chrono::milliseconds> deadline;  // none: the wait without one
    std::function<void(LatestValue<int>&, std::stop_source&)> meanwhile;
    std::variant<int, WaitEnd> answer;  // the newer value, or why there was none
  };
  const Case cases[] = {
      // The drivers' usual wake-up, with and without a deadline pending.
      {"publish, deadline", 10s, [](auto& cell, auto&) { cell.publish(42); }, 42},
      {"publish, no deadline", std::nullopt, [](auto& cell, auto&) { cell.publish(42); }, 42},
      {"nothing happens", 30ms, [](auto&, auto&) {}, WaitEnd::Deadline},
      // A follower must end when the publisher is gone, not take it for its deadline.
      {"close, deadline", 10s, [](auto& cell, auto&) { cell.close(); }, WaitEnd::Closed},
      {"close, no deadline", std::nullopt, [](auto& cell, auto&) { cell.close(); },
       WaitEnd::Closed},
      // Teardown must reach a waiter that has no deadline at all.
      {"stop, no deadline", std::nullopt, [](auto&, auto& stop) { stop.request_stop(); },
       WaitEnd::Stopped},
      {"stop, deadline", 10s, [](auto&, auto& stop) { stop.request_stop(); }, WaitEnd::Stopped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LatestValue<int> cell(0);
    std::stop_source stop;
    // Declared after the cell and the stop source, so it is joined before either is destroyed at
    // the end of each case.
    std::jthread other([&] {
      // The pause lets the wait begin first. The answer does not depend on it, because a new
      // version, a close and a stop request all persist until the waiter looks.
      std::this_thread::sleep_for(20ms);
      c.meanwhile(cell, stop);
    });
    const Change change = c.deadline
                              ? cell.wait_change(0, Clock::now() + *c.deadline, stop.get_token())
                              : cell.wait_change(0, stop.get_token());
    if (const int* value = std::get_if<int>(&c.answer)) {
      const auto* newer = std::get_if<LatestValue<int>::Versioned>(&change);
      ASSERT_NE(newer, nullptr);
      EXPECT_EQ(newer->version, 1u);
      EXPECT_EQ(*newer->value, *value);
    } else {
      EXPECT_EQ(end_of(change), std::get<WaitEnd>(c.answer));
    }
  }
}

TEST(LatestValue, AValuePublishedBeforeTheCloseIsAnsweredOnceThenClosed) {
  using Change = LatestValue<int>::Change;
  LatestValue<int> cell(0);
  cell.publish(7);
  cell.close();
  // A default token can never be stopped, so only the publish or the close can end this wait. Both
  // have happened; the version is checked first, so the 7 is answered.
  const Change last = cell.wait_change(0, std::stop_token());
  const auto* newer = std::get_if<LatestValue<int>::Versioned>(&last);
  ASSERT_NE(newer, nullptr);
  EXPECT_EQ(*newer->value, 7);
  // Handing back the version just received leaves nothing newer, so now the close decides.
  EXPECT_EQ(end_of(cell.wait_change(newer->version, std::stop_token())), WaitEnd::Closed);
  EXPECT_EQ(end_of(cell.wait_change(newer->version, Clock::now() + 10s, std::stop_token())),
            WaitEnd::Closed);
}

// The only publisher stores eight copies of i as version i, so every element must equal the
// version it was read with; a mix of two publishes would show. The reader may skip versions but
// must never go back, and it ends on reaching version 500.
TEST(LatestValue, ConcurrentReadersSeeWholeValues) {
  LatestValue<std::vector<int>> cell(std::vector<int>(8, 0));
  std::jthread publisher([&] {
    for (int i = 1; i <= 500; ++i) cell.publish(std::vector<int>(8, i));
  });
  std::uint64_t last = 0;
  while (last < 500) {
    auto seen = cell.read();
    EXPECT_GE(seen.version, last);
    last = seen.version;
    for (int v : *seen.value) EXPECT_EQ(v, static_cast<int>(seen.version));
  }
}

}  // namespace
}  // namespace tarnwick::support
