#include "src/capture/in_flight.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <future>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/process_listing.hpp"
#include "src/exec/run.hpp"

namespace tarnwick::capture {
namespace {

using namespace std::chrono_literals;

struct Core {
  std::shared_ptr<core::CoreQueue> queue =
      std::make_shared<core::CoreQueue>(core::kCoreQueueCapacity);
  core::CoreHandle handle{queue};

  // The capture-activity flags on the queue, in order; other messages are skipped.
  std::vector<bool> activity() {
    std::vector<bool> flags;
    while (auto message = queue->try_receive()) {
      if (auto* report = std::get_if<core::msg::ReportCaptureActivity>(&*message)) {
        flags.push_back(report->held);
      }
    }
    return flags;
  }
  void fill() {
    while (queue->try_send(core::msg::ReportCaptureActivity{false}) == support::TrySend::Sent) {
    }
  }
};

// A tool whose group also holds a background process, as the selection tool would be.
CaptureChild spawn_lingering_tool() {
  auto spawned = exec::spawn_in_own_group("/bin/sh", {"-c", "sleep 30 & sleep 30"});
  if (!spawned) throw std::runtime_error("could not start /bin/sh");
  return CaptureChild(spawned->pid, std::move(spawned->pidfd));
}

// How many processes of the group still live, from the process table. A killed orphan of
// the group stays a zombie until init reaps it, which on a busy machine can take longer
// than any wait here: a zombie is dead, so it does not count.
int living_members(pid_t group) {
  int living = 0;
  std::istringstream table(platform::own_process_lines().value_or(""));
  for (std::string line; std::getline(table, line);) {
    std::istringstream columns(line);  // pid, ppid, pgid, stat, ...
    pid_t pid = 0, parent = 0, member_of = 0;
    std::string state;
    if (columns >> pid >> parent >> member_of >> state && member_of == group && state[0] != 'Z') {
      ++living;
    }
  }
  return living;
}

// Until the tool's background process runs beside it, so that only a signal to the whole
// group ends both.
void wait_for_background(pid_t group) {
  for (int i = 0; i < 1000 && living_members(group) < 2; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_GE(living_members(group), 2);
}

// Whether every process of the group has ended, waiting up to two seconds for the
// signal to take effect.
bool group_gone(pid_t group) {
  for (auto until = std::chrono::steady_clock::now() + 2s; std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(10ms)) {
    if (living_members(group) == 0) return true;
  }
  return false;
}

TEST(InFlight, ASecondBeginGetsTheHeldDurationAndChangesNothing) {
  auto slot = InFlight::create();
  auto guard = slot->begin();
  ASSERT_TRUE(guard.has_value());
  std::this_thread::sleep_for(20ms);
  auto first = slot->begin();
  ASSERT_FALSE(first.has_value());
  EXPECT_GE(first.error(), 20ms);
  std::this_thread::sleep_for(20ms);
  auto second = slot->begin();
  ASSERT_FALSE(second.has_value());
  EXPECT_GE(second.error(), first.error() + 20ms);  // still counted from the first begin

  { InFlightGuard released = std::move(*guard); }
  EXPECT_TRUE(slot->begin().has_value());
}

TEST(InFlight, ReleasingAGuardKillsAndReapsTheToolAndItsGroup) {
  auto slot = InFlight::create();
  auto guard = slot->begin();
  ASSERT_TRUE(guard.has_value());
  CaptureChild child = spawn_lingering_tool();
  const pid_t pid = child.pid();
  ASSERT_NO_FATAL_FAILURE(wait_for_background(pid));
  slot->store_child(std::move(child));
  { InFlightGuard released = std::move(*guard); }
  // Reaped: the number no longer names a process of ours, not even a zombie.
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_TRUE(group_gone(pid));
  EXPECT_FALSE(slot->poll_child().has_value());
  EXPECT_TRUE(slot->begin().has_value());
}

TEST(InFlight, KillOnExitEmptiesTheChildSlotWithoutWaiting) {
  auto slot = InFlight::create();
  CaptureChild child = spawn_lingering_tool();
  const pid_t pid = child.pid();
  ASSERT_NO_FATAL_FAILURE(wait_for_background(pid));
  slot->store_child(std::move(child));
  ASSERT_TRUE(std::holds_alternative<CaptureChild::Running>(*slot->poll_child()));
  slot->kill_on_exit();
  EXPECT_FALSE(slot->poll_child().has_value());
  // Killed, though nobody waited: the leader is left for this test to reap.
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(group_gone(pid));
}

TEST(InFlight, ReportsActivityToTheCoreOnceEachWay) {
  Core core;
  auto slot = InFlight::create();
  {
    auto guard = slot->begin();  // no handle stored: nothing is sent
    slot->report_update_activity(core.handle);
  }
  slot->report_update_activity(core.handle);
  EXPECT_EQ(core.activity(), (std::vector<bool>{true, false}));

  {
    auto guard = slot->begin();
    guard->suppress_update_notice(core.handle);
    slot->report_update_activity(core.handle);  // as for an import holding the slot
  }
  EXPECT_EQ(core.activity(), (std::vector<bool>{true, true, false}));
}

TEST(InFlight, TheTrueReportWaitsForRoomAndTheFalseOneDoesNot) {
  Core core;
  auto slot = InFlight::create();
  auto guard = slot->begin();
  core.fill();
  auto sent = std::async(std::launch::async, [&] { guard->suppress_update_notice(core.handle); });
  EXPECT_EQ(sent.wait_for(100ms), std::future_status::timeout);
  ASSERT_TRUE(core.queue->try_receive().has_value());
  sent.get();

  // The queue is full again (the true report took the room): the release drops its
  // report rather than wait.
  auto released = std::async(std::launch::async, [&] { InFlightGuard gone = std::move(*guard); });
  EXPECT_EQ(released.wait_for(5s), std::future_status::ready);
  std::vector<bool> flags = core.activity();
  ASSERT_FALSE(flags.empty());
  EXPECT_TRUE(flags.back());  // the last queued is the true report; the false one was lost
}

}  // namespace
}  // namespace tarnwick::capture
