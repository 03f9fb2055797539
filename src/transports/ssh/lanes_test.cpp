/*
 * Runs the check lane and the scan lane against a fake ssh whose replies each test scripts.
 * Requests go into a bounded queue which is then closed, and the lane is held in an inner block,
 * so that it is gone before the collected reports and the captured standard error are read. The
 * tests pin down which outcome belongs to which token or alias, that slow hosts overlap, the order
 * of reports and the exact log lines.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "src/transports/ssh/check_lane.hpp"
#include "src/transports/ssh/fake_ssh_runner.hpp"
#include "src/transports/ssh/scan_lane.hpp"

namespace tarnwick::transports::ssh {
namespace {

using namespace std::chrono_literals;
using core::RemoteFailureClass;
using core::RemoteScanOutcome;
using testing::Call;
using testing::exited;
using testing::FakeSsh;
using Clock = std::chrono::steady_clock;
using ::testing::HasSubstr;

struct CheckReport {
  std::uint64_t token;
  std::string alias;
  core::RemoteCheckOutcome outcome;
};

TEST(CheckLane, ChecksRunSideBySideAndEachReportsWithItsToken) {
  auto queue = std::make_shared<support::BoundedQueue<core::RemoteCheckRequest>>(32);
  std::mutex mutex;
  std::vector<CheckReport> reports;
  // Each connecting run takes 300 ms; two checks in a row must overlap.
  FakeSsh fake([](const Call& call) {
    if (call.is_config()) return exited(0, testing::config_output("h", "u", "22"));
    std::this_thread::sleep_for(300ms);
    return exited(0);
  });
  ::testing::internal::CaptureStderr();
  // Taken before the lane starts, so the limit below covers its start, all three checks and its
  // shutdown.
  auto start = Clock::now();
  {
    auto lane = spawn_adapter(
        queue,
        [&](std::uint64_t token, std::string alias, core::RemoteCheckOutcome outcome) {
          // Checks finish on threads of their own and may report at the same moment, so the shared
          // vector needs the lock.
          std::lock_guard lock(mutex);
          reports.push_back({token, std::move(alias), std::move(outcome)});
          return true;
        },
        std::nullopt, SshMasters::create(), fake.runner());
    queue->send({"devbox", 7});
    queue->send({"devbox", 8});
    // An alias with a leading dash could be read by ssh as an option; it must come back as
    // ConfigInvalid under its own token.
    queue->send({"-bad", 9});
    queue->close();
  }
  // One after the other, the two sleeps alone would take 600 ms, which is over this limit; side by
  // side they take about 300 ms.
  EXPECT_LT(Clock::now() - start, 550ms);
  std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(reports.size(), 3u);
  // Reports arrive in the order the checks finish, which is not fixed, so they are sorted by token
  // before being compared by index.
  std::sort(reports.begin(), reports.end(),
            [](const auto& a, const auto& b) { return a.token < b.token; });
  EXPECT_EQ(reports[0].token, 7u);
  EXPECT_EQ(reports[1].token, 8u);
  EXPECT_TRUE(
      std::holds_alternative<core::RemoteCheckOutcome::Connected>(reports[1].outcome.value));
  EXPECT_EQ(reports[2].outcome, core::RemoteCheckOutcome{RemoteFailureClass::ConfigInvalid});
  EXPECT_THAT(log, HasSubstr("tarnwick/ssh: check devbox: connected\n"));
  EXPECT_THAT(log, HasSubstr("tarnwick/ssh: check -bad: ConfigInvalid\n"));
}

struct ScanReport {
  std::uint64_t token;
  HostScans hosts;
  std::string at;
};

struct ScanLaneRun {
  std::vector<ScanReport> reports;
  std::string log;
};

// Sends the requests through a scan lane and returns what it reported and logged. The result is
// filled by the callback without a lock and read only after the inner block has ended the lane.
ScanLaneRun run_scan_lane(std::vector<core::RemoteScanRequest> requests, const SshRunner& run) {
  auto queue = std::make_shared<support::BoundedQueue<core::RemoteScanRequest>>(8);
  // The instant is 08:30:00.123 UTC on 1 March 2026; with the offset of one hour a report's time
  // reads 09:30:00.123+01:00.
  auto clock = std::make_shared<support::FakeClock>(support::WallInstant(1772353800123ms), 1h);
  ScanLaneRun result;
  ::testing::internal::CaptureStderr();
  {
    auto lane = spawn_scan_adapter(
        queue,
        [&](std::uint64_t token, HostScans hosts, std::string at) {
          result.reports.push_back({token, std::move(hosts), std::move(at)});
          return false;  // the core is gone: the lane still goes on
        },
        std::nullopt, SshMasters::create(), run, clock);
    for (auto& request : requests) queue->send(std::move(request));
    queue->close();
  }
  result.log = ::testing::internal::GetCapturedStderr();
  return result;
}

TEST(ScanLane, NoAliasesGivesAnEmptyReportAtOnce) {
  FakeSsh fake([](const Call&) { return exited(0); });
  // Two requests, because the callback answers false to the first: the second report shows that
  // the lane went on regardless.
  auto run = run_scan_lane({{{}, 4}, {{}, 5}}, fake.runner());
  ASSERT_EQ(run.reports.size(), 2u);
  EXPECT_EQ(run.reports[0].token, 4u);
  EXPECT_TRUE(run.reports[0].hosts.empty());
  EXPECT_EQ(run.reports[0].at, "2026-03-01T09:30:00.123+01:00");
  EXPECT_TRUE(fake.calls().empty());
}

TEST(ScanLane, HostsRunTogetherAndReportInRequestOrder) {
  // "slow" answers after 400 ms, "fast" at once; "-bad" is refused without a run.
  FakeSsh fake([](const Call& call) {
    if (call.is_config()) return exited(0, testing::config_output("h", "u", "22"));
    if (call.is_keygen()) return exited(1);
    // Index 21 is where the alias stands in the scan's argument list, so adding or removing an ssh
    // option before it means changing this number. The size test keeps shorter argument lists from
    // being indexed past their end.
    bool slow = call.args.size() > 21 && call.args[21] == "slow";
    if (slow) std::this_thread::sleep_for(400ms);
    // Exit status 3 is read as a host without tmux; the other reply is one pane row followed by
    // the line that ends the section.
    return slow ? exited(3) : exited(0, "pane|3.4|%1|1||sh|/|$1|s|@1|w|0|9|1\n\x1d\n");
  });
  auto start = Clock::now();
  auto run = run_scan_lane({{{"slow", "-bad", "fast"}, 11}}, fake.runner());
  EXPECT_LT(Clock::now() - start, 700ms);
  ASSERT_EQ(run.reports.size(), 1u);
  const auto& hosts = run.reports[0].hosts;
  ASSERT_EQ(hosts.size(), 3u);
  // "slow" finishes last yet stays first, as hosts keep the order of the request; the log lines
  // below do too.
  EXPECT_EQ(hosts[0].first, "slow");
  EXPECT_EQ(hosts[0].second, RemoteScanOutcome{RemoteScanOutcome::TmuxMissing{}});
  EXPECT_EQ(hosts[1].second, RemoteScanOutcome{RemoteFailureClass::ConfigInvalid});
  EXPECT_EQ(std::get<RemoteScanOutcome::Panes>(hosts[2].second.value).facts.at(0).alias, "fast");
  EXPECT_EQ(run.log,
            "tarnwick/ssh: scan slow: noTmux\n"
            "tarnwick/ssh: scan -bad: ConfigInvalid\n"
            "tarnwick/ssh: scan fast: scanned\n");
}

// An exception thrown inside a host's scan must not end the lane or lose the report: the host is
// still listed, with Unclassified as its outcome.
TEST(ScanLane, AScanThatFailsUnexpectedlyIsUnclassified) {
  FakeSsh fake([](const Call& call) -> exec::Bounded {
    if (call.is_config()) throw std::runtime_error("lost");
    return exited(0);
  });
  auto run = run_scan_lane({{{"devbox"}, 1}}, fake.runner());
  ASSERT_EQ(run.reports.size(), 1u);
  EXPECT_EQ(run.reports[0].hosts[0].second, RemoteScanOutcome{RemoteFailureClass::Unclassified});
}

}  // namespace
}  // namespace tarnwick::transports::ssh
