/*
 * Runs two threads, one for probes and one for acts, that carry requests from the core to the tmux
 * panes and report back what came of them. Each thread takes one request at a time, resolves its
 * target to a tmux pane, runs the blocking tmux work as a job, waits for it and reports before
 * taking the next. A job that gives no answer is still reported, with a substitute result. Both
 * threads share the clock, the socket directory and the injector, so a probe and an act can use
 * the injector at the same time. A thread ends when its lane yields no more requests, or when a
 * report is not taken and the core proves to be gone.
 */
#include "src/transports/tmux/injection_lanes.hpp"

#include <fmt/format.h>

#include "core/model/overloaded.hpp"
#include "src/transports/lane/act_kind.hpp"
#include "src/transports/lane/blocking_job.hpp"
#include "src/transports/lane/core_is_gone.hpp"
#include "src/transports/lane/probe_observation.hpp"
#include "src/transports/tmux/left_paste_buffers.hpp"
#include "src/transports/tmux/probe_job.hpp"
#include "src/transports/tmux/without_paths.hpp"
#include "support/concurrency/blocking_pool.hpp"
#include "support/fatal.hpp"

namespace tarnwick::transports::tmux {
namespace {

using Outcome = core::InjectionOutcome;

// The outcome's kind and its evidence (a partial outcome's failure text); none for an
// act that was performed.
std::optional<std::pair<std::string_view, std::string>> shortfall(const Outcome& outcome) {
  using Result = std::optional<std::pair<std::string_view, std::string>>;
  // The generic branch takes every kind other than Performed, so a new kind of outcome must have
  // an evidence field to compile.
  return std::visit(core::Overloaded{
                        [](const Outcome::Performed&) -> Result { return std::nullopt; },
                        [&](const auto& o) -> Result {
                          return std::pair{outcome.kind_name(), o.evidence};
                        },
                    },
                    outcome.value);
}

// The requirement whose consent matters for the application with this identifier.
std::optional<core::PermissionRequirement> automation_requirement(std::string_view bundle) {
  // The identifier must match exactly; for any other application no consent is offered.
  if (bundle == "com.googlecode.iterm2") return core::PermissionRequirement::Iterm2Automation;
  if (bundle == "com.apple.Terminal") return core::PermissionRequirement::TerminalAutomation;
  if (bundle == "com.mitchellh.ghostty") return core::PermissionRequirement::GhosttyAutomation;
  return std::nullopt;
}

// After a focus: when the pane shows in a terminal application whose automation nobody
// has decided on yet (or the user declined in the app), ask the core to offer consent.
void offer_host_automation_consent(const InjectionCore& core, const PaneInjector& injector,
                                   const TmuxTarget& target) {
  auto bundle = lane::BlockingJob<std::optional<std::string>>([&injector, target] {
                  return injector.host_bundle(target);
                }).wait();
  // The outer value is missing when the job failed, the inner one when no application was
  // identified. Either way the offer is dropped quietly, as the focus has already been reported.
  if (!bundle || !*bundle) return;
  auto requirement = automation_requirement(**bundle);
  if (!requirement) return;
  auto snapshot = core.snapshot();
  if (!snapshot) return;
  auto state = snapshot->permissions.get(*requirement).state;
  // Any other state means there is nothing to offer, so no ticket is requested.
  if (state == core::PermissionState::NotDetermined ||
      state == core::PermissionState::UserDeclined) {
    core.request_permission_ticket(*requirement);
  }
}

// What the job hands back to the act thread; only a focus can fill in the fact.
struct ActDone {
  Outcome outcome;
  std::optional<core::TmuxFocusFact> fact;
};

}  // namespace

void run_act_adapter(router::LaneReceiver<core::ActRequest> requests, const InjectionCore& core,
                     std::shared_ptr<const support::ClockPort> clock,
                     std::shared_ptr<const SocketDirectory> sockets,
                     std::shared_ptr<const PaneInjector> injector) {
  support::set_current_thread_name("tarnwick-tmux-act");
  while (auto request = requests.receive()) {
    // Read from the work itself, so that it can be held against the authorisation below.
    const core::TransportActKind kind = lane::act_kind_of(request->work);
    ActDone done;
    std::optional<TmuxTarget> focus_target;
    // A request authorised for Enter but carrying a paste stops here, before its target is
    // resolved or any pane is touched. The refusal is still reported like any other outcome.
    if (kind != request->authorisation) {
      done.outcome = Outcome{Outcome::Failed{
          "the request was refused: its authorisation does not name the act it asks for"}};
    } else {
      std::optional<TmuxTarget> target = sockets->resolve(request->target.id);
      // Kept for the consent offer after the report. It stays empty for a paste, an Enter, a
      // refused request or a target that was not found.
      if (kind == core::TransportActKind::Focus) focus_target = target;
      // Named after the request's token; only a paste uses it.
      std::string buffer = injector->act_buffer_name(request->token);
      auto answer = lane::BlockingJob<ActDone>([&injector, target, buffer,
                                                work = request->work]() -> ActDone {
                      // Tested inside the job, so an unknown target comes back as an ordinary
                      // failed outcome and not as a lost job.
                      if (!target) {
                        return {Outcome{Outcome::Failed{"the target session is not on any tmux "
                                                        "server Tarnwick has discovered"}},
                                std::nullopt};
                      }
                      if (const auto* paste = std::get_if<core::PasteWork>(&work)) {
                        return {injector->paste(*target, buffer, paste->text), std::nullopt};
                      }
                      if (std::holds_alternative<core::EnterWork>(work)) {
                        return {injector->send_enter(*target), std::nullopt};
                      }
                      // Whatever is neither a paste nor an Enter is treated as a focus, so a new
                      // kind of work needs its own branch above this line.
                      FocusResult focused = injector->focus(*target);
                      return {std::move(focused.outcome), std::move(focused.fact)};
                    }).wait();
      if (answer) {
        done = std::move(*answer);
      } else {
        support::diag(fmt::format("a transport act did not finish: {}", answer.error()));
        // Partial rather than failed, because the job may already have changed the pane before it
        // was lost. The last field is set only for a paste.
        done.outcome = Outcome{Outcome::PartiallyPerformed{
            "started the act", "Tarnwick lost track of the act before it finished",
            kind == core::TransportActKind::Paste}};
      }
    }

    // Must come before the report is built, which moves the outcome away. Paths are taken out of
    // the evidence for the log line only; the report keeps the evidence as it is.
    if (auto missing = shortfall(done.outcome)) {
      support::diag(fmt::format("port-request-{} did not perform its {}: {} [outcome={}]",
                                request->token, lane::act_log_word(kind),
                                without_paths(missing->second), missing->first));
    }
    core::ActReport report{std::nullopt, std::move(done.outcome), request->token, kind};
    report = core::ActReport::with_tmux_focus(std::move(report), std::move(done.fact));
    // A report that was not taken does not end the thread by itself; core_is_gone must also agree,
    // otherwise the next request is served.
    if (!core.report_act(std::move(report), clock->now(), clock->monotonic_now()) &&
        lane::core_is_gone(core.snapshot, "transport act")) {
      return;
    }
    // Done after the report, so that looking up the application does not delay the result. It
    // happens whether or not the focus succeeded, and the next act waits for it.
    if (focus_target) offer_host_automation_consent(core, *injector, *focus_target);
  }
}

void run_probe_adapter(router::LaneReceiver<core::ProbeRequest> requests, const InjectionCore& core,
                       std::shared_ptr<const support::ClockPort> clock,
                       std::shared_ptr<const SocketDirectory> sockets,
                       std::shared_ptr<const PaneInjector> injector) {
  support::set_current_thread_name("tarnwick-tmux-probe");
  while (auto request = requests.receive()) {
    // Filled by position, so the order here must follow the fields of ProbeJobInput.
    ProbeJobInput input{sockets->resolve(request->target.id),
                        request->target.id,
                        request->expected_command,
                        request->budget,
                        request->bracket_capable,
                        request->probe,
                        request->server_instance};
    auto answer = lane::BlockingJob<ProbeJobResult>([&injector, input] {
                    return run_probe_job(*injector, input);
                  }).wait();
    ProbeJobResult result;
    if (answer) {
      result = std::move(*answer);
    } else {
      support::diag(fmt::format("a pane probe did not finish: {}", answer.error()));
      // The core still gets an answer for this probe, built from the request and the present time
      // instead of a reading.
      result = lane::unobserved_probe(*request, clock->monotonic_now());
    }
    // A result without its own finishing time is taken to have finished now.
    const auto finished_at = result.finished_at.value_or(clock->monotonic_now());
    if (!core.report_probe(std::move(result.reading), result.foreground, result.observed_at,
                           finished_at, clock->now(), request->probe) &&
        lane::core_is_gone(core.snapshot, "probe")) {
      return;
    }
  }
}

InjectionLanes spawn_injection_adapter(router::LaneReceiver<core::ProbeRequest> probes,
                                       router::LaneReceiver<core::ActRequest> acts,
                                       InjectionCore core,
                                       std::shared_ptr<const support::ClockPort> clock,
                                       std::shared_ptr<const SocketDirectory> sockets,
                                       std::shared_ptr<const PaneInjector> injector) {
  InjectionLanes lanes;
  // This thread copies the shared objects because the act thread below moves them; swapping the
  // two would leave the probe thread with moved-from ones. The lambda is mutable so that it can
  // move its receiver out.
  lanes.probe =
      std::jthread([probes = std::move(probes), core, clock, sockets, injector]() mutable {
        run_probe_adapter(std::move(probes), core, clock, sockets, injector);
      });
  // Neither thread takes a stop token, so destroying the returned lanes waits until both loops
  // have ended by themselves.
  lanes.act =
      std::jthread([acts = std::move(acts), core = std::move(core), clock = std::move(clock),
                    sockets = std::move(sockets), injector = std::move(injector)]() mutable {
        run_act_adapter(std::move(acts), core, clock, sockets, injector);
      });
  return lanes;
}

}  // namespace tarnwick::transports::tmux
