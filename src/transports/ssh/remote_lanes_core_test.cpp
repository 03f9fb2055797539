// The check and scan lanes reporting to a running core through its handle: a host that
// connects is scanned, and its panes are listed as sessions.

#include <gtest/gtest.h>

#include <thread>
#include <variant>

#include "core/actor/loop/core_build.hpp"
#include "src/transports/ssh/check_lane.hpp"
#include "src/transports/ssh/fake_ssh_runner.hpp"
#include "src/transports/ssh/scan_lane.hpp"

namespace tarnwick::transports::ssh {
namespace {

using namespace std::chrono_literals;
using testing::Call;
using testing::exited;
using testing::FakeSsh;

// One pane %1 on the host, in the remote scan's record form; no host key to name.
FakeSsh one_pane_host() {
  return FakeSsh([](const Call& call) {
    if (call.is_config()) return exited(0, testing::config_output("h.example", "dev", "2222"));
    if (call.is_keygen()) return exited(1);
    if (!call.args.empty() && call.args.back() == "true") return exited(0);  // the check
    return exited(0, "pane|3.4|%1|1||sh|/|$1|s|@1|w|0|9|1\n\x1d\n");
  });
}

TEST(RemoteLanesWithCore, AConnectedHostIsScannedAndItsPanesAreListed) {
  auto clock = std::make_shared<support::FakeClock>(support::WallInstant(1772353800123ms), 1h);
  core::CoreBoot boot;
  boot.started_at = clock->monotonic_now();
  boot.lanes = core::ScanLanes{false, false, false, false, false};
  boot.settings.remote_hosts.push_back(
      core::RemoteHostConfig{"devbox", std::nullopt, "2026-03-01T09:00:00.000+01:00"});
  core::CoreParts parts = core::build_with(std::move(boot), clock);
  const core::CoreHandle handle = parts.handle;
  const auto snapshots = parts.snapshots;
  const core::PortQueues ports = parts.ports;
  std::jthread actor([a = std::move(parts.actor)](std::stop_token stop) mutable { a.run(stop); });

  FakeSsh fake = one_pane_host();
  ::testing::internal::CaptureStderr();
  std::jthread checks = spawn_adapter(
      ports.remote_check,
      [handle](std::uint64_t token, std::string alias, core::RemoteCheckOutcome outcome) {
        return handle.report_remote_check(token, std::move(alias), std::move(outcome));
      },
      std::nullopt, SshMasters::create(), fake.runner());
  std::jthread scans = spawn_scan_adapter(
      ports.remote_scan,
      [handle](std::uint64_t token, HostScans hosts, std::string at) {
        return handle.report_remote_scan(token, std::move(hosts), std::move(at));
      },
      std::nullopt, SshMasters::create(), fake.runner(), clock);

  EXPECT_EQ(handle.check_remote_host("devbox"),
            std::optional(support::Result<core::RemoteCheckStart, core::CoreError>(
                core::RemoteCheckStart::Started)));
  // Wait for both reports to be published (bounded: a lane that never answers fails). The
  // host is also scanned at start, so the scan may answer before the check does.
  const auto both_reported = [](const core::AppSnapshot& app) {
    return !app.remote_host_scans.empty() && !app.remote_host_checks.empty() &&
           !std::holds_alternative<core::RemoteCheckState::Checking>(
               app.remote_host_checks[0].state.value);
  };
  std::shared_ptr<const core::AppSnapshot> shown;
  auto seen = snapshots->read();
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!both_reported(*seen.value)) {
    auto next = snapshots->wait_newer(seen.version, deadline);
    if (!next) break;
    seen = *next;
  }
  shown = seen.value;

  actor.request_stop();
  actor.join();  // closes the port queues, so the lanes end
  checks.join();
  scans.join();
  ::testing::internal::GetCapturedStderr();

  ASSERT_EQ(shown->remote_host_checks.size(), 1u);
  EXPECT_EQ(shown->remote_host_checks[0].state,
            (core::RemoteCheckState{core::RemoteCheckState::Connected{
                "h.example", "dev", "2222", core::Multiplex::Unavailable,
                std::string(core::kMultiplexUnavailableNote)}}));
  ASSERT_EQ(shown->remote_host_scans.size(), 1u);
  EXPECT_EQ(shown->remote_host_scans[0].state,
            (core::RemoteScanState{
                core::RemoteScanState::Scanned{"2026-03-01T09:30:00.123+01:00", 1, std::nullopt}}));
  ASSERT_EQ(shown->sessions.size(), 1u);
  EXPECT_EQ(shown->sessions[0].key.transport, core::Transport::SshTmux);
  ASSERT_TRUE(shown->sessions[0].remote_host.has_value());
  EXPECT_EQ(shown->sessions[0].remote_host->alias, "devbox");
}

}  // namespace
}  // namespace tarnwick::transports::ssh
