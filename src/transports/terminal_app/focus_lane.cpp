/*
 * Supplies the lane's loop with one callback that decides about a single act and performs it.
 * run_act_lane takes requests from the queue and calls the callback; a refusal comes back as
 * Failed, and a focus that passes both checks runs as a blocking job. The spawn function wraps the
 * same body in a thread with the production runner.
 */
#include "src/transports/terminal_app/focus_lane.hpp"

#include "src/transports/lane/act_lane.hpp"
#include "src/transports/lane/automation_gate.hpp"
#include "src/transports/lane/blocking_job.hpp"
#include "src/transports/terminal_app/focus.hpp"
#include "src/transports/terminal_app/scan_once.hpp"
#include "src/transports/terminal_app/terminal_wording.hpp"

namespace tarnwick::transports::apple_terminal {

void run_focus_adapter(router::LaneReceiver<core::ActRequest> requests, core::CoreHandle core,
                       std::shared_ptr<const support::ClockPort> clock,
                       exec::CommandRunner runner) {
  using Outcome = core::InjectionOutcome;
  // The kind is checked before the permission, so a paste or Enter never makes the user face a
  // permission question for an act that would be refused anyway.
  auto act = [&](const core::ActRequest& request,
                 core::TransportActKind kind) -> support::Result<Outcome, std::string> {
    if (kind != core::TransportActKind::Focus) {
      return Outcome{
          Outcome::Failed{"Terminal.app takes no text or Enter from Tarnwick; nothing was sent"}};
    }
    if (!lane::authorize_user_apple_events(core, core::PermissionRequirement::TerminalAutomation)) {
      return Outcome{
          Outcome::Failed{"Terminal.app Automation was not granted; no Apple event was sent"}};
    }
    // The lane waits here, so focuses run one after another. The result is empty when the job ends
    // without an outcome, for instance because the runner threw; the focus may have begun by then,
    // so it is reported as unconfirmed.
    auto done = lane::BlockingJob<Outcome>([&runner, key = request.target,
                                            tty = request.expected_tty]() mutable {
                  return focus(key, std::move(tty), runner);
                }).wait();
    if (done) return std::move(*done);
    // The "did not perform" line that follows says all there is to say.
    return Outcome{
        Outcome::Unconfirmed{"Tarnwick lost track of the Terminal.app focus before it finished"}};
  };
  // core is passed on without a move because act refers to the same handle during the whole run.
  lane::run_act_lane(std::move(requests), core, *clock, kTerminalAppWording, act,
                     lane::WhenReportFails::EndLane);
}

std::jthread spawn_focus_adapter(router::LaneReceiver<core::ActRequest> requests,
                                 core::CoreHandle core,
                                 std::shared_ptr<const support::ClockPort> clock) {
  // The closure is mutable so that its captures can be moved on into the body, which runs once.
  return std::jthread(
      [requests = std::move(requests), core = std::move(core), clock = std::move(clock)]() mutable {
        run_focus_adapter(std::move(requests), std::move(core), std::move(clock), production_run());
      });
}

}  // namespace tarnwick::transports::apple_terminal
