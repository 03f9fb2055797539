// The harness's iTerm2 lanes, assembled as the shell would on macOS, over the test's
// osascript and permission backend.
#include "platform/linux_process_info.hpp"
#include "src/permissions/permission_adapter.hpp"
#include "src/transports/iterm2/scan_lane.hpp"
#include "tests/whole_drop/whole_drop_harness.hpp"

namespace tarnwick::whole_drop {

// Gives the permission adapter, the scan thread and the probe and act lanes the same core handle
// and the same permission backend, so that one scripted grant counts for all of them. The handle,
// the equipment and the recorder must be set before the call, as they are dereferenced unchecked.
// Each receiver is moved into its lane.
void WholeDropHarness::start_iterm2(transports::router::LaneReceiver<core::ScanRequest> scans,
                                    transports::router::LaneReceiver<core::ProbeRequest> probes,
                                    transports::router::LaneReceiver<core::ActRequest> acts) {
  namespace iterm2 = transports::iterm2;
  const core::CoreHandle handle = *handle_;
  start_permission_adapter(iterm2_->backend);

  iterm2::LaneEquipment with;
  with.runner = commands_->runner();
  with.clock = clock_;
  with.osascript = iterm2_->osascript;
  // Each call makes a new reader, so callers need not share one.
  with.processes = [] { return std::make_unique<platform::LinuxProcessInfo>(); };

  agents::ObserverConfig observation = agent_home_.observer_config();
  // Observation's programs go through the recorder too, and so are noted beside the lanes' own
  // runs.
  observation.agents_cli.runner = commands_->runner();
  observation.screen.runner = commands_->runner();
  observation.clock = clock_;
  // `with` is copied because the injection lanes below need it too; the lambda is mutable so that
  // it can move its receiver and observer out, which works for one run only.
  iterm2_scan_lane_ = std::jthread(
      [scans = std::move(scans), handle, with, backend = iterm2_->backend,
       observer = agents::AgentObserver::from_config(std::move(observation))]() mutable {
        iterm2::run_adapter(std::move(scans), handle, with, backend, std::move(observer));
      });
  iterm2_lanes_.emplace(iterm2::spawn_injection_adapter(std::move(probes), std::move(acts), handle,
                                                        with, iterm2_->backend));
}

void WholeDropHarness::start_permission_adapter(
    std::shared_ptr<const permissions::terminal_tcc::TccBackend> backend) {
  // The first caller's backend stays for the run, and a later one is dropped. Assigning over a
  // running jthread would request its stop and wait for it to end.
  if (permission_adapter_.joinable()) return;
  permission_adapter_ =
      permissions::adapter::spawn(*handle_, ports_.permission, std::move(backend));
}

}  // namespace tarnwick::whole_drop
