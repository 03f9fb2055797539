/*
 * Serves remote probe and act requests on two threads, one request at a time on each. Each loop
 * receives a request, resolves its pane address, does the ssh work in a BlockingJob, logs one line
 * and reports to the core. The loops are tied together by the probed record: a successful probe
 * stores the server's pid for the pane, and a later paste or Enter looks it up, so that the act is
 * bound to the server the probe saw.
 */
#include "src/transports/ssh/remote_injection_lanes.hpp"

#include <fmt/format.h>

#include "core/model/overloaded.hpp"
#include "src/transports/lane/act_kind.hpp"
#include "src/transports/lane/blocking_job.hpp"
#include "src/transports/lane/core_is_gone.hpp"
#include "src/transports/ssh/remote_enter.hpp"
#include "src/transports/ssh/remote_pane_address.hpp"
#include "src/transports/ssh/remote_paste.hpp"
#include "src/transports/ssh/ssh_log.hpp"
#include "src/transports/tmux/act_buffer_name.hpp"
#include "support/concurrency/blocking_pool.hpp"

namespace tarnwick::transports::ssh {
namespace {

using Outcome = core::InjectionOutcome;

// Gives the log the kind of outcome without its evidence text. The visitor has no catch-all, so a
// new alternative in the variant will not compile until it gets a word here.
std::string_view outcome_log_word(const Outcome& outcome) {
  return std::visit(
      core::Overloaded{
          [](const Outcome::Performed&) { return std::string_view("performed"); },
          [](const Outcome::Unconfirmed&) { return std::string_view("unconfirmed"); },
          [](const Outcome::PartiallyPerformed&) { return std::string_view("partiallyPerformed"); },
          [](const Outcome::Failed&) { return std::string_view("failed"); },
      },
      outcome.value);
}

// The refusals come first and in this order, so a Focus request is turned down as such even when
// its target has no remote address. What passes them and is not Enter is taken to be a paste.
Outcome perform(const core::ActRequest& request, core::TransportActKind kind,
                const std::optional<RemotePaneAddress>& address,
                const RemoteInjectionEquipment& with) {
  if (kind != request.authorisation) {
    return Outcome{Outcome::Failed{
        "the request was refused: its authorisation does not name the act it asks for"}};
  }
  if (kind == core::TransportActKind::Focus) {
    return Outcome{Outcome::Failed{"a remote pane cannot be brought to the front"}};
  }
  if (!address) return Outcome{Outcome::Failed{"the target is not a remote tmux pane"}};
  if (kind == core::TransportActKind::Enter) {
    // The server pid is looked up when the job runs, not when the request was queued, so the
    // newest probe of the pane decides which server the Enter is bound to.
    auto answer = lane::BlockingJob<Outcome>([address = *address, &with] {
                    return send_enter_remote(address.alias, address.pane_id,
                                             with.probed->server_of(address.alias, address.pane_id),
                                             with.cm_dir, *with.masters, with.run);
                  }).wait();
    if (answer) return std::move(*answer);
    // A job that gives no answer may still have pressed Enter, so this is reported as partly
    // performed, not as failed.
    return Outcome{Outcome::PartiallyPerformed{
        "asked the remote tmux to press Enter in the pane",
        "Tarnwick lost track of the remote Enter before it finished", false}};
  }
  // Relies on kind matching the work: std::get throws if the request holds anything but PasteWork.
  const auto& text = std::get<core::PasteWork>(request.work).text;
  // The buffer name is built from this run and the request's token before the job starts, so it
  // belongs to this one request.
  auto answer =
      lane::BlockingJob<Outcome>([address = *address, &text, &with,
                                  buffer = tmux::act_buffer_name(with.this_run, request.token)] {
        return paste_remote(address.alias, address.pane_id,
                            with.probed->server_of(address.alias, address.pane_id), buffer, text,
                            with.cm_dir, *with.masters, with.run);
      }).wait();
  if (answer) return std::move(*answer);
  return Outcome{Outcome::PartiallyPerformed{
      "started the remote paste", "Tarnwick lost track of the remote paste before it finished",
      true}};
}

}  // namespace

void run_remote_act_adapter(router::LaneReceiver<core::ActRequest> requests,
                            const RemoteInjectionCore& core, const RemoteInjectionEquipment& with) {
  support::set_current_thread_name("tw-ssh-act");
  // The loop ends when receive() yields nothing, or when a report is not accepted and the core
  // turns out to be gone.
  while (auto request = requests.receive()) {
    const auto address = remote_pane_address(request->target);
    const core::TransportActKind kind = lane::act_kind_of(request->work);
    Outcome outcome = perform(*request, kind, address, with);
    // Logged before the report is built, because the outcome is moved into it.
    ssh_log(fmt::format("{} {}: {}", lane::act_log_word(kind), address ? address->alias : "?",
                        outcome_log_word(outcome)));
    core::ActReport report{std::nullopt, std::move(outcome), request->token, kind};
    // A rejected report alone does not stop the thread: core_is_gone is asked only after a
    // rejection, and if it says no, the next request is served.
    if (!core.report_act(std::move(report), with.clock->now(), with.clock->monotonic_now()) &&
        lane::core_is_gone(core.snapshot, "remote act")) {
      return;
    }
  }
}

void run_remote_probe_adapter(router::LaneReceiver<core::ProbeRequest> requests,
                              const RemoteInjectionCore& core,
                              const RemoteInjectionEquipment& with) {
  support::set_current_thread_name("tw-ssh-probe");
  while (auto request = requests.receive()) {
    const auto address = remote_pane_address(request->target);
    // Without an address the reading is made for the whole session id.
    const std::string pane = address ? address->pane_id : request->target.id;
    // The job covers the missing address too, so both cases yield a RemoteProbeResult and share
    // the logging and reporting below.
    auto answer =
        lane::BlockingJob<RemoteProbeResult>([&] {
          if (!address) {
            return absent_probe(pane, request->expected_command, with.clock->monotonic_now());
          }
          RemoteProbeInput input{
              address->alias,           address->pane_id,         request->expected_command,
              request->server_instance, request->bracket_capable, request->budget};
          return probe_remote_pane(input, with.cm_dir, *with.masters, with.run, *with.clock);
        }).wait();
    // A job that gives no answer is reported as an absent probe, so the core still gets a report
    // for this request.
    RemoteProbeResult result =
        answer ? std::move(*answer)
               : absent_probe(pane, request->expected_command, with.clock->monotonic_now());
    // An observation answered from the server the scan saw: the acts that follow go to it
    // alone.
    const auto* reading = std::get_if<core::ProbeReading>(&result.reading);
    // All conditions are needed: without an expected server instance there is no pid to store, and
    // without an observation the pane was not seen on it. A probe that fails them leaves an
    // earlier entry as it was.
    if (address && request->server_instance && reading && reading->observation()) {
      with.probed->remember(address->alias, address->pane_id, request->server_instance->pid);
    }
    ssh_log(fmt::format("probe {}: {}", address ? address->alias : "?",
                        probe_log_word(result.reading)));
    // The reading is moved out here, so the checks and the log line that use it have to stay
    // above.
    if (!core.report_probe(std::move(result.reading), result.foreground, result.observed_at,
                           with.clock->now(), request->probe) &&
        lane::core_is_gone(core.snapshot, "remote probe")) {
      return;
    }
  }
}

RemoteInjectionLanes spawn_remote_injection_adapter(router::LaneReceiver<core::ProbeRequest> probes,
                                                    router::LaneReceiver<core::ActRequest> acts,
                                                    RemoteInjectionCore core,
                                                    RemoteInjectionEquipment with) {
  RemoteInjectionLanes lanes;
  // The probe thread takes copies of core and with, and the act thread then takes the originals;
  // swapping the two would copy from moved-from objects. The lambdas are mutable so that the
  // receivers can be moved out of them.
  lanes.probe = std::jthread([probes = std::move(probes), core, with]() mutable {
    run_remote_probe_adapter(std::move(probes), core, with);
  });
  lanes.act = std::jthread(
      [acts = std::move(acts), core = std::move(core), with = std::move(with)]() mutable {
        run_remote_act_adapter(std::move(acts), core, with);
      });
  // Destroying a jthread joins it, and these loops take no stop token. Whoever drops the lanes
  // therefore waits until both loops have ended by themselves, through receive() yielding nothing
  // or the core being gone.
  return lanes;
}

}  // namespace tarnwick::transports::ssh
