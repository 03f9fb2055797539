/*
 * Takes requests off the queue one by one and turns each into an outcome, by refusal, by the
 * adapter's step or by a lost step. Each outcome then takes the same path: a log line if it fell
 * short, then a report to the core carrying the request's token and kind. The next request is not
 * received until that report has been answered or has failed.
 */
#include "src/transports/lane/act_lane.hpp"

#include <fmt/format.h>

#include "core/model/acts_and_probes/act_report.hpp"
#include "core/model/overloaded.hpp"
#include "src/transports/lane/act_kind.hpp"
#include "src/transports/lane/core_is_gone.hpp"
#include "support/concurrency/blocking_pool.hpp"
#include "support/fatal.hpp"

namespace tarnwick::transports::lane {

using Outcome = core::InjectionOutcome;

std::optional<std::string> shortfall_evidence(const Outcome& outcome) {
  using Evidence = std::optional<std::string>;
  // The explicit return type lets the lambda that returns nullopt and those that return text
  // agree, as std::visit requires.
  return std::visit(core::Overloaded{
                        [](const Outcome::Performed&) -> Evidence { return std::nullopt; },
                        [](const Outcome::Unconfirmed& o) -> Evidence { return o.evidence; },
                        [](const Outcome::PartiallyPerformed& o) -> Evidence { return o.evidence; },
                        [](const Outcome::Failed& o) -> Evidence { return o.evidence; },
                    },
                    outcome.value);
}

void log_act_shortfall(std::uint64_t token, core::TransportActKind kind, const Outcome& outcome) {
  if (auto evidence = shortfall_evidence(outcome)) {
    support::diag(fmt::format("port-request-{} did not perform its {}: {}", token,
                              act_log_word(kind), *evidence));
  }
}

void run_act_lane(router::LaneReceiver<core::ActRequest> requests, const core::CoreHandle& core,
                  const support::ClockPort& clock, const LaneWording& wording, const ActStep& act,
                  WhenReportFails when_report_fails) {
  support::set_current_thread_name(std::string(wording.act_thread));
  while (auto request = requests.receive()) {
    const core::TransportActKind kind = act_kind_of(request->work);
    Outcome outcome;
    // Compared before the step is called, so a paste authorised only as a focus never reaches the
    // adapter.
    if (kind != request->authorisation) {
      outcome = Outcome{Outcome::Failed{
          "the request was refused: its authorisation does not name the act it asks for"}};
    } else if (auto answer = act(*request, kind)) {
      outcome = std::move(*answer);
    } else {
      // Unconfirmed rather than Failed, since the act may have taken effect before its job was
      // lost.
      support::diag(fmt::format("{}: {}", wording.act_did_not_finish, answer.error()));
      outcome = Outcome{Outcome::Unconfirmed{"Tarnwick lost track of the act before it finished"}};
    }
    // Must come before the report is built, which moves the outcome away.
    log_act_shortfall(request->token, kind, outcome);
    core::ActReport report{std::nullopt, std::move(outcome), request->token, kind};
    // Whether to end is asked only after a report fails; if the answer is no, the lane goes on to
    // the next request.
    if (!core.report_act(std::move(report), clock.now(), clock.monotonic_now()) &&
        ends_after_lost_report(core, when_report_fails, wording.act_report)) {
      return;
    }
  }
}

}  // namespace tarnwick::transports::lane
