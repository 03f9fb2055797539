// The drop-deadline driver on fake time, against a stand-in core that the test serves
// and a snapshot cell the test publishes to.

#include "src/shell/drivers/drive_drop_deadlines.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "core/actor/loop/running_core_fixture.hpp"
#include "src/shell/drivers/fake_driver_waits.hpp"
#include "src/shell/drivers/stand_in_core.hpp"

namespace tarnwick::shell {
namespace {

using namespace std::chrono_literals;
using core::msg::DropDeadlineTick;
using support::MonotonicInstant;

struct DeadlineDriverRig {
  std::shared_ptr<support::FakeClock> clock = core::testing::fake_clock();
  std::shared_ptr<testing::FakeDriverWaits> waits =
      std::make_shared<testing::FakeDriverWaits>(clock);
  testing::StandInCore core;
  std::shared_ptr<core::SnapshotCell> cell =
      std::make_shared<core::SnapshotCell>(core::AppSnapshot{});
  const MonotonicInstant t0 = clock->monotonic_now();
  std::jthread driver{drive_drop_deadlines, core.handle(), cell, DriverTime{clock, waits}};

  std::optional<DropDeadlineTick> take_tick() {
    auto tick = core.take<DropDeadlineTick>();
    if (!tick) ADD_FAILURE() << "no deadline tick came";
    return tick;
  }
  // The next tick, answered with `deadline`; the instant it was sent at.
  MonotonicInstant tick(std::optional<MonotonicInstant> deadline) {
    auto tick = take_tick();
    if (!tick) return {};
    tick->reply.send(deadline);
    return tick->now;
  }
  void publish() { cell->publish(core::AppSnapshot{}); }
};

TEST(DriveDropDeadlines, IdleItTicksOncePerPublishedRevision) {
  DeadlineDriverRig rig;
  auto first = rig.take_tick();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->now, rig.t0);
  EXPECT_EQ(first->at, rig.clock->now());  // the shared clock's wall time
  first->reply.send(std::nullopt);
  for (std::uint64_t revision = 1; revision <= 3; ++revision) {
    const auto wait = rig.waits->next_wait();
    EXPECT_EQ(wait.until, std::nullopt);
    EXPECT_EQ(wait.seen, revision - 1);
    EXPECT_FALSE(rig.core.queue->try_receive());
    const MonotonicInstant later = rig.t0 + std::chrono::hours(revision);
    rig.waits->advance_to(later);
    rig.publish();
    EXPECT_EQ(rig.tick(std::nullopt), later);
  }
}

TEST(DriveDropDeadlines, TicksAtTheDeadlineAndAgainAtOnceForOneAlreadyPast) {
  DeadlineDriverRig rig;
  const MonotonicInstant t0 = rig.t0;
  EXPECT_EQ(rig.tick(t0 + 1800ms), t0);
  EXPECT_EQ(rig.waits->next_wait().until, t0 + 1800ms);
  rig.waits->advance_to(t0 + 1800ms);
  EXPECT_EQ(rig.tick(t0 + 1s), t0 + 1800ms);
  EXPECT_EQ(rig.tick(std::nullopt), t0 + 1800ms);
  EXPECT_EQ(rig.waits->next_wait().until, std::nullopt);
}

// A snapshot published while the driver waits toward a far deadline (an SSH upload's
// 180 s) may come with a nearer one (a Drop's few seconds): it is ticked at once and the
// nearer deadline is kept.
TEST(DriveDropDeadlines, AChangeWhileWaitingTowardAFarDeadlineBringsTheNearerOne) {
  DeadlineDriverRig rig;
  const MonotonicInstant t0 = rig.t0;
  EXPECT_EQ(rig.tick(t0 + 180s), t0);
  EXPECT_EQ(rig.waits->next_wait().until, t0 + 180s);
  rig.waits->advance_to(t0 + 1s);
  rig.publish();
  EXPECT_EQ(rig.tick(t0 + 2800ms), t0 + 1s);
  EXPECT_EQ(rig.waits->next_wait().until, t0 + 2800ms);
  rig.waits->advance_to(t0 + 2800ms);
  EXPECT_EQ(rig.tick(t0 + 180s), t0 + 2800ms);
  EXPECT_EQ(rig.waits->next_wait().until, t0 + 180s);
}

TEST(DriveDropDeadlines, ASnapshotPublishedBeforeTheAnswerIsNotLost) {
  DeadlineDriverRig rig;
  auto tick = rig.take_tick();
  ASSERT_TRUE(tick);
  rig.publish();
  tick->reply.send(std::nullopt);
  EXPECT_EQ(rig.tick(std::nullopt), rig.t0);
  EXPECT_EQ(rig.waits->next_wait().seen, 1u);
}

// The driver ends when the core or the publisher is gone. A stand-in core answers every
// later tick, so a driver that took a closed cell for a reached deadline would go on
// ticking; it answers none after the hundredth, which ends even such a driver.
TEST(DriveDropDeadlines, EndsWhenTheCoreOrThePublisherIsGone) {
  struct Case {
    const char* name;
    std::optional<std::chrono::seconds> deadline;  // the first tick's answer, from t0
    bool close_cell;                               // else the second tick goes unanswered
  };
  const Case cases[] = {
      {"the cell closes, no deadline pending", std::nullopt, true},
      {"the cell closes while a deadline is pending", 30s, true},
      {"the core drops the tick", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeadlineDriverRig rig;
    rig.tick(c.deadline ? std::optional(rig.t0 + *c.deadline) : std::nullopt);
    rig.waits->next_wait();
    int later_ticks = 0;
    if (c.close_cell) {
      rig.cell->close();
      while (auto tick = rig.core.take<DropDeadlineTick>()) {
        if (++later_ticks < 100) tick->reply.send(std::nullopt);
      }
    } else {
      rig.publish();
      EXPECT_TRUE(rig.take_tick());  // dropped here without an answer
    }
    rig.driver.join();
    EXPECT_EQ(later_ticks, 0);
    EXPECT_FALSE(rig.core.queue->try_receive());
  }
}

TEST(DriveDropDeadlines, AStopEndsTheWaitWithOrWithoutADeadline) {
  for (const bool deadline : {false, true}) {
    SCOPED_TRACE(deadline ? "a deadline pending" : "no deadline pending");
    DeadlineDriverRig rig;
    rig.tick(deadline ? std::optional(rig.t0 + 1h) : std::nullopt);
    rig.waits->next_wait();
    rig.driver.request_stop();
    rig.driver.join();
    EXPECT_FALSE(rig.core.queue->try_receive());
  }
}

}  // namespace
}  // namespace tarnwick::shell
