#pragma once
// The probe and act lanes of panes on SSH hosts: each takes the router's sshTmux
// requests one at a time, runs the ssh work as a blocking job and reports the result.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/actor/drop/foreground_reading.hpp"
#include "core/model/acts_and_probes/act_report.hpp"
#include "core/model/acts_and_probes/act_request.hpp"
#include "core/model/acts_and_probes/probe_request.hpp"
#include "core/model/snapshot/app_snapshot.hpp"
#include "platform/process_start.hpp"
#include "src/transports/router/lane_receiver.hpp"
#include "src/transports/ssh/remote_probe.hpp"
#include "src/transports/ssh/remote_probed_servers.hpp"
#include "src/transports/ssh/ssh_input_runner.hpp"
#include "src/transports/ssh/ssh_masters.hpp"
#include "support/clock.hpp"

namespace tarnwick::transports::ssh {

// What the lanes send to the core. Each report call waits for the core's answer and is
// false when the report could not be delivered or went unanswered.
struct RemoteInjectionCore {
  std::function<bool(core::ActReport report, support::Iso8601Instant wall,
                     support::MonotonicInstant at)>
      report_act;
  // A server-instance mismatch is a reading of its own: the pane answered from another
  // tmux server than the one the scan saw.
  std::function<bool(RemoteProbeReading reading, core::ForegroundReading foreground,
                     support::MonotonicInstant observed_at, support::Iso8601Instant wall,
                     std::uint64_t probe)>
      report_probe;
  // The core's current snapshot; none when the core cannot answer.
  std::function<std::optional<core::AppSnapshot>()> snapshot;
};

// What the lanes share for their whole life.
struct RemoteInjectionEquipment {
  std::shared_ptr<const support::ClockPort> clock;
  std::optional<std::string> cm_dir;
  std::shared_ptr<SshMasters> masters;
  SshInputRunner run;
  // The server each pane's last probe saw, which the acts on the pane are tied to.
  std::shared_ptr<RemoteProbedServers> probed = std::make_shared<RemoteProbedServers>();
  // This run, whose own the pastes' buffers are (tmux::act_buffer_name): runs on other
  // data folders or machines may paste on the same host's tmux.
  platform::ProcessStart this_run = platform::own_process_start();
};

// The act lane's loop; ends when its queue ends or the core is gone.
void run_remote_act_adapter(router::LaneReceiver<core::ActRequest> requests,
                            const RemoteInjectionCore& core, const RemoteInjectionEquipment& with);

// The probe lane's loop; ends when its queue ends or the core is gone.
void run_remote_probe_adapter(router::LaneReceiver<core::ProbeRequest> requests,
                              const RemoteInjectionCore& core,
                              const RemoteInjectionEquipment& with);

struct RemoteInjectionLanes {
  std::jthread probe;
  std::jthread act;
};

// Starts the probe lane, then the act lane, each on a thread of its own; does not wait
// for anything.
RemoteInjectionLanes spawn_remote_injection_adapter(router::LaneReceiver<core::ProbeRequest> probes,
                                                    router::LaneReceiver<core::ActRequest> acts,
                                                    RemoteInjectionCore core,
                                                    RemoteInjectionEquipment with);

}  // namespace tarnwick::transports::ssh
