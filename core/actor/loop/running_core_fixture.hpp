#pragma once
// Test support: the core built with a fake clock and run on its own thread. The test holds
// one handle and the adapters' ends of the port queues.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "core/actor/loop/core_build.hpp"
#include "core/actor/loop/core_handle.hpp"
#include "support/clock.hpp"

namespace tarnwick::core::testing {

// The tmux socket of the panes the tests list.
inline constexpr const char* kDefaultSocket = "/tmp/tmux-1000/default";

inline std::shared_ptr<support::FakeClock> fake_clock() {
  return std::make_shared<support::FakeClock>(support::WallInstant{std::chrono::hours(480'000)},
                                              std::chrono::seconds(0));
}

// A boot with only the tmux scan lane, its schedule starting when a fresh fake clock reads.
inline CoreBoot tmux_lane_boot() {
  CoreBoot boot;
  boot.started_at = fake_clock()->monotonic_now();
  boot.lanes = ScanLanes{false, false, false, false, false};
  return boot;
}

// `prepare` sets up the built state before the actor starts; the actor stops when the
// fixture goes, or earlier through stop().
struct RunningCore {
  std::shared_ptr<support::FakeClock> clock = fake_clock();
  std::shared_ptr<SnapshotCell> snapshots;
  PortQueues ports;
  std::optional<CoreHandle> handle;
  std::jthread thread;

  explicit RunningCore(CoreBoot boot = {},
                       const std::function<void(CoreState&)>& prepare = nullptr) {
    CoreParts parts = build_with(std::move(boot), clock);
    if (prepare) prepare(parts.actor.state());
    snapshots = parts.snapshots;
    ports = parts.ports;
    handle.emplace(parts.handle);
    thread = std::jthread(
        [actor = std::move(parts.actor)](std::stop_token stop) mutable { actor.run(stop); });
  }
  RunningCore(const RunningCore&) = delete;
  RunningCore& operator=(const RunningCore&) = delete;
  ~RunningCore() { stop(); }

  // Stops the actor; its port queues close, which ends the stand-in adapters.
  void stop() {
    if (!thread.joinable()) return;
    thread.request_stop();
    thread.join();
  }
};

}  // namespace tarnwick::core::testing
