// The harness's Ghostty lanes, assembled as the shell would on macOS, over the test's
// osascript, permission backend and in-process read.
#include "src/transports/ghostty/lanes.hpp"
#include "tests/whole_drop/whole_drop_harness.hpp"

namespace tarnwick::whole_drop {

void WholeDropHarness::start_ghostty(transports::router::LaneReceiver<core::ScanRequest> scans,
                                     transports::router::LaneReceiver<core::ProbeRequest> probes,
                                     transports::router::LaneReceiver<core::ActRequest> acts) {
  namespace ghostty = transports::ghostty;
  const core::CoreHandle handle = *handle_;
  start_permission_adapter(ghostty_->backend);

  ghostty::LaneEquipment with;
  with.clock = clock_;
  with.runner = commands_->runner();
  with.osascript = ghostty_->osascript;
  with.backend = ghostty_->backend;
  with.native = ghostty::native_probe::system_equipment(ghostty_->applications);
  with.native.sender = ghostty_->sender;

  agents::ObserverConfig observation = agent_home_.observer_config();
  observation.agents_cli.runner = commands_->runner();
  observation.screen.runner = commands_->runner();
  observation.clock = clock_;
  // The harness joins every lane when it stops, the scan lane too.
  ghostty_scan_lane_ = std::jthread(
      [scans = std::move(scans), handle, with,
       observer = agents::AgentObserver::from_config(std::move(observation))]() mutable {
        ghostty::run_scan_adapter(std::move(scans), handle, with, std::move(observer));
      });
  ghostty_lanes_.emplace(
      ghostty::spawn_injection_adapter(std::move(probes), std::move(acts), handle, with));
}

}  // namespace tarnwick::whole_drop
