#pragma once
// The tmux act and probe lanes: each takes its requests from the router one at a time,
// runs the tmux work as a blocking job and reports the result to the core.
//
// The lanes reach the core through InjectionCore rather than the core handle itself,
// so that the shell can wire whichever core messages carry act and probe reports.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include "core/actor/drop/foreground_reading.hpp"
#include "core/actor/drop/pane_probe.hpp"
#include "core/model/acts_and_probes/act_report.hpp"
#include "core/model/acts_and_probes/act_request.hpp"
#include "core/model/acts_and_probes/probe_request.hpp"
#include "core/model/permissions/permission_requirement.hpp"
#include "core/model/snapshot/app_snapshot.hpp"
#include "src/transports/router/lane_receiver.hpp"
#include "src/transports/tmux/pane_injector.hpp"
#include "src/transports/tmux/socket_directory.hpp"
#include "support/clock.hpp"

namespace tarnwick::transports::tmux {

// What the lanes send to the core. Each report call waits for the core's answer and is
// false when the report could not be delivered or went unanswered.
struct InjectionCore {
  std::function<bool(core::ActReport report, support::Iso8601Instant wall,
                     support::MonotonicInstant at)>
      report_act;
  // `observed_at`: when the pane answered; `finished_at`: when the probe's last reading
  // was made, the instant the core judges the observation's age at.
  std::function<bool(core::ProbeReading reading, core::ForegroundReading foreground,
                     support::MonotonicInstant observed_at, support::MonotonicInstant finished_at,
                     support::Iso8601Instant wall, std::uint64_t probe)>
      report_probe;
  // The core's current snapshot; none when the core cannot answer.
  std::function<std::optional<core::AppSnapshot>()> snapshot;
  // Asks the core to gate on the permission (its consent prompt); the answer is unused.
  std::function<void(core::PermissionRequirement requirement)> request_permission_ticket;
};

// The act lane's loop; ends when its queue ends or the core is gone.
void run_act_adapter(router::LaneReceiver<core::ActRequest> requests, const InjectionCore& core,
                     std::shared_ptr<const support::ClockPort> clock,
                     std::shared_ptr<const SocketDirectory> sockets,
                     std::shared_ptr<const PaneInjector> injector);

// The probe lane's loop; ends when its queue ends or the core is gone.
void run_probe_adapter(router::LaneReceiver<core::ProbeRequest> requests, const InjectionCore& core,
                       std::shared_ptr<const support::ClockPort> clock,
                       std::shared_ptr<const SocketDirectory> sockets,
                       std::shared_ptr<const PaneInjector> injector);

struct InjectionLanes {
  std::jthread probe;
  std::jthread act;
};

// Starts the probe lane, then the act lane, each on a thread of its own, sharing one
// injector; does not wait for anything.
InjectionLanes spawn_injection_adapter(router::LaneReceiver<core::ProbeRequest> probes,
                                       router::LaneReceiver<core::ActRequest> acts,
                                       InjectionCore core,
                                       std::shared_ptr<const support::ClockPort> clock,
                                       std::shared_ptr<const SocketDirectory> sockets,
                                       std::shared_ptr<const PaneInjector> injector);

}  // namespace tarnwick::transports::tmux
