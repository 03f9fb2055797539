// The start-up task and the permission-ticket task against a core queue the test serves.
#include "src/shell/startup_tasks.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "src/shell/drivers/stand_in_core.hpp"
#include "support/test_folder.hpp"

namespace tarnwick::shell {
namespace {

std::shared_ptr<persistence::DomainDir> open_dir(const support::TestFolder& root) {
  auto dir = persistence::DomainDir::open(root.path());
  EXPECT_TRUE(dir);
  return dir ? *dir : nullptr;
}

// The swept gate opens here whenever the sweep did not reach the storage worker, and
// only then.
TEST(StartupTaskTest, OpensTheSweptGateUnlessTheSweepWasQueued) {
  struct Case {
    std::string name;
    std::optional<core::PortDispatch> answer;  // none: the reply is dropped unanswered
    bool gate_opened_here;
  };
  const Case cases[] = {
      {"queued for the worker", core::PortDispatch{core::PortDispatch::Queued{7, 3}}, false},
      {"the store queue was full", core::PortDispatch{core::PortDispatch::QueueFull{}}, true},
      {"the store queue was closed", core::PortDispatch{core::PortDispatch::QueueClosed{}}, true},
      {"no answer", std::nullopt, true},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    support::TestFolder root;
    auto dir = open_dir(root);
    testing::StandInCore core;
    std::jthread task(run_startup_task, core.handle(), dir, PreviousRunFacts{},
                      std::make_shared<support::SystemClock>());
    auto sweep = core.take<core::msg::StartupSweep>();
    ASSERT_TRUE(sweep);
    if (row.answer) sweep->reply.send(*row.answer);
    sweep.reset();
    task.join();
    EXPECT_EQ(dir->is_swept(), row.gate_opened_here);
  }
}

// An abnormal end and a broken marker reach the core before the sweep, in that order.
TEST(StartupTaskTest, ReportsThePreviousRunBeforeTheSweep) {
  support::TestFolder root;
  auto dir = open_dir(root);
  testing::StandInCore core;
  std::jthread task(run_startup_task, core.handle(), dir, PreviousRunFacts{true, true},
                    std::make_shared<support::SystemClock>());
  auto abnormal = core.take<core::msg::ReportAbnormalTermination>();
  ASSERT_TRUE(abnormal);
  abnormal->reply.send(core::Ack{});
  auto degraded = core.take<core::msg::ReportStorageDegraded>();
  ASSERT_TRUE(degraded);
  EXPECT_EQ(degraded->degradation,
            core::StorageDegradation{core::StorageDegradation::RunMarkerUnavailable{}});
  degraded->reply.send(core::Ack{});
  auto sweep = core.take<core::msg::StartupSweep>();
  ASSERT_TRUE(sweep);
  sweep.reset();
  task.join();
  EXPECT_TRUE(dir->is_swept());
}

// Tickets only for terminals with a scan lane in this run, in order.
TEST(PermissionTicketTaskTest, AsksOnlyForTerminalsScannedThisRun) {
  {
    testing::StandInCore core;
    std::jthread task(run_permission_tickets, core.handle(),
                      core::ScanLanes{true, true, true, false, false});
    for (auto expected : {core::PermissionRequirement::TerminalAutomation,
                          core::PermissionRequirement::Iterm2Automation,
                          core::PermissionRequirement::GhosttyAutomation}) {
      auto ticket = core.take<core::msg::RequestPermissionTicket>();
      ASSERT_TRUE(ticket);
      EXPECT_EQ(ticket->requirement, expected);
    }
    task.join();
  }
  testing::StandInCore core;
  std::jthread task(run_permission_tickets, core.handle(),
                    core::ScanLanes{false, false, false, true, true});
  task.join();
  EXPECT_FALSE(core.queue->try_receive());
}

}  // namespace
}  // namespace tarnwick::shell
