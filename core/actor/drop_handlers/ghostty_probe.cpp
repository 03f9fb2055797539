/*
 * Turns a Ghostty surface reading into the status, pane observation and capability demand that the
 * validation points use, or into the first reason to refuse it. Each check returns early, so the
 * later ones can rely on a fresh reading that holds a surface. The order also decides which reason
 * is reported when several apply.
 */
#include "core/actor/drop_handlers/ghostty_probe.hpp"

namespace tarnwick::core {
support::Result<GhosttyProbeJudgement, BlockReason> judge_ghostty_probe(
    const SessionRegistry& registry, const SessionKey& target,
    const std::optional<GhosttyProbeReading>& reading, ForegroundReading foreground,
    support::MonotonicInstant reported_at, support::MonotonicInstant now, bool enter_wanted) {
  if (!reading) return support::unexpected(BlockReason::unverified(Check::Session));
  // Comes before the failure check, so an outdated failure is reported as stale.
  if (auto stale = observation_freshness_failure(reported_at, now)) {
    return support::unexpected(*stale);
  }
  if (const auto* failure = std::get_if<GhosttyProbeFailure>(&*reading)) {
    return support::unexpected(BlockReason::ghostty_native(failure->kind));
  }
  const auto& fact = std::get<GhosttySessionFact>(*reading);
  if (!registry.matches_ghostty(target, fact)) {
    return support::unexpected(BlockReason::unverified(Check::Session));
  }
  GhosttyProbeJudgement judged;
  judged.demand = CapabilityDemand{GhosttyDemand{fact.observation, fact.measured_column}};
  judged.demand.enter_wanted = enter_wanted;
  // The demand must already hold enter_wanted, as it is judged here.
  if (auto withheld =
          capability::first_withheld(judged.demand.resolve(), judged.demand, std::nullopt)) {
    return support::unexpected(BlockReason::capability_withheld(*withheld));
  }
  // The lines below dereference the device.
  if (!fact.device || fact.pid == 0) {
    return support::unexpected(BlockReason::unverified(Check::Program));
  }
  // A surface is its own terminal: no client to attach, no mode, input always on.
  judged.status.current_command = fact.device->detail;
  judged.status.session_attached = 1;
  judged.status.typing = 2;
  judged.status.foreground = foreground;
  judged.seen.tty = fact.device->tty;
  judged.seen.pane_pid = fact.pid;
  return judged;
}

}  // namespace tarnwick::core
