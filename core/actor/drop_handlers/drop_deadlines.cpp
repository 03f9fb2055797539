// The Drop's one deadline.
#include "core/actor/drop/validation.hpp"
#include "core/actor/drop_handlers/drop_handlers.hpp"
#include "core/actor/drop_handlers/drop_staging.hpp"
#include "core/model/overloaded.hpp"

namespace tarnwick::core {
namespace {

// The Drop's own deadline. Nothing that passes here is sent anywhere: a probe or a
// staging that did not answer fails the Drop, an act that did not report fails or
// settles it, so the ports are not needed.
std::optional<support::MonotonicInstant> expire_flight_deadline(CoreState& s,
                                                                support::MonotonicInstant now,
                                                                const std::string& at,
                                                                SnapshotCell& cell) {
  auto& d = s.drop;
  // 1.
  if (!d.injection) return std::nullopt;
  if (now < d.injection->deadline) return d.injection->deadline;
  if (std::holds_alternative<std::monostate>(d.injection->waiting) || !d.flight) {
    return std::nullopt;
  }
  // 2.
  const Awaited waiting = d.injection->waiting;
  d.injection->waiting = std::monostate{};
  d.timeline.expired(now);
  if (const auto* probe = std::get_if<AwaitedProbe>(&waiting)) {
    // 3. An attach-only Drop whose text is in the pane is delivered without its last look.
    if (probe->purpose != 2 ||
        !deliver_unseen_attach(s, "the terminal did not answer in time", at)) {
      fail_unobserved(s, probe->purpose,
                      BlockReason::check_timed_out(whole_milliseconds(now - probe->sent_at)));
    }
  } else if (std::holds_alternative<AwaitedStage>(waiting)) {
    // 4.
    fail_unobserved(s, 1, BlockReason::remote_staging({RemoteStagingProblem::Kind::TimedOut}));
  } else if (const auto* act = std::get_if<AwaitedAct>(&waiting)) {
    // 5.
    ActReport report;
    report.token = act->token;
    report.kind = act->kind;
    report.outcome = InjectionOutcome{InjectionOutcome::Failed{
        "Tarnwick's transport did not report on the act within the time allowed."}};
    auto value = std::move(*d.flight).take();
    d.flight.reset();
    std::visit(Overloaded{
                   [&](Flight<flight::FocusDispatched>& f) {
                     auto notice = delivered_focus_notice(s);
                     auto next = std::move(f).focus(report);
                     if (!next) return park_failed_from(s, std::move(next).error(), true);
                     d.flight.emplace(std::move(next).value());
                     finish_drop(s, at, true);
                     if (notice) s.admit_drop_notice(std::move(*notice));
                   },
                   [&](Flight<flight::EnterDispatched>& f) {
                     auto next = std::move(f).send(report);
                     if (!next) return park_failed_from(s, std::move(next).error(), true);
                     d.flight.emplace(std::move(next).value());
                   },
                   [&](Flight<flight::PasteDispatched>& f) {
                     auto next = std::move(f).paste(report);
                     if (!next) return park_failed_from(s, std::move(next).error(), true);
                     d.flight.emplace(std::move(next).value());
                   },
                   [&](auto& other) { d.flight.emplace(std::move(other)); },
               },
               value);
  }
  // 6.
  settle_injection_turn(s, at, cell);
  return std::nullopt;
}

}  // namespace

std::optional<support::MonotonicInstant> expire_drop_deadline(CoreState& s,
                                                              support::MonotonicInstant now,
                                                              const std::string& at,
                                                              DropPorts ports, SnapshotCell& cell) {
  (void)ports;
  // The Drop first, so that a Drop waiting for a staging fails with the upload timing
  // out; then every staging in flight past its own deadline, whether or not a Drop
  // still waits for it.
  auto drop = expire_flight_deadline(s, now, at, cell);
  return earliest_deadline(drop, expire_staging_deadlines(s, now, cell));
}

}  // namespace tarnwick::core
