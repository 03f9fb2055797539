// The scan-schedule driver on fake time, against a stand-in core: the test takes each
// scan tick from the core queue and answers it.

#include "src/shell/drivers/drive_scan_schedule.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "core/actor/loop/running_core_fixture.hpp"
#include "src/shell/drivers/fake_driver_waits.hpp"
#include "src/shell/drivers/stand_in_core.hpp"

namespace tarnwick::shell {
namespace {

using namespace std::chrono_literals;
using core::msg::ScanTick;
using support::MonotonicInstant;

struct ScanDriverRig {
  std::shared_ptr<support::FakeClock> clock = core::testing::fake_clock();
  std::shared_ptr<testing::FakeDriverWaits> waits =
      std::make_shared<testing::FakeDriverWaits>(clock);
  testing::StandInCore core;
  const MonotonicInstant t0 = clock->monotonic_now();
  std::jthread driver{drive_scan_schedule, core.handle(), DriverTime{clock, waits}};

  // The next tick, answered with `next_due`.
  MonotonicInstant tick(std::optional<MonotonicInstant> next_due) {
    auto tick = core.take<ScanTick>();
    if (!tick) {
      ADD_FAILURE() << "no scan tick came";
      return {};
    }
    tick->reply.send(next_due);
    return tick->now;
  }
};

TEST(DriveScanSchedule, TicksWhenTheCoreSaysAndEveryTwoSecondsWhenItNamesNoScan) {
  ScanDriverRig rig;
  const MonotonicInstant t0 = rig.t0;
  // The first tick goes at once; a core that names no due scan is asked again 2 s later.
  EXPECT_EQ(rig.tick(std::nullopt), t0);
  EXPECT_EQ(rig.waits->next_wait().until, t0 + 2s);
  rig.waits->advance_to(t0 + 2s);
  EXPECT_EQ(rig.tick(std::nullopt), t0 + 2s);
  EXPECT_EQ(rig.waits->next_wait().until, t0 + 4s);
  rig.waits->advance_to(t0 + 4s);
  // The instant the core names is when the next tick goes.
  EXPECT_EQ(rig.tick(t0 + 9s), t0 + 4s);
  EXPECT_EQ(rig.waits->next_wait().until, t0 + 9s);
  rig.waits->advance_to(t0 + 9s);
  // An instant already past is ticked again at once, without a wait.
  EXPECT_EQ(rig.tick(t0 + 8s), t0 + 9s);
  EXPECT_EQ(rig.tick(std::nullopt), t0 + 9s);
  EXPECT_EQ(rig.waits->next_wait().until, t0 + 11s);
}

// The driver ends without further ticks once the core cannot be reached.
TEST(DriveScanSchedule, EndsWhenTheCoreIsGone) {
  {
    SCOPED_TRACE("the tick goes unanswered");
    ScanDriverRig rig;
    EXPECT_TRUE(rig.core.take<ScanTick>());  // dropped here without an answer
    rig.driver.join();
    EXPECT_FALSE(rig.core.queue->try_receive());
  }
  {
    SCOPED_TRACE("the core queue closed while the driver slept");
    ScanDriverRig rig;
    rig.tick(std::nullopt);
    EXPECT_EQ(rig.waits->next_wait().until, rig.t0 + 2s);
    rig.core.queue->close();
    rig.waits->advance_to(rig.t0 + 2s);
    rig.driver.join();
  }
}

TEST(DriveScanSchedule, AStopEndsTheSleep) {
  ScanDriverRig rig;
  rig.tick(rig.t0 + 1h);
  EXPECT_EQ(rig.waits->next_wait().until, rig.t0 + 1h);
  rig.driver.request_stop();
  rig.driver.join();
  EXPECT_FALSE(rig.core.queue->try_receive());
}

}  // namespace
}  // namespace tarnwick::shell
