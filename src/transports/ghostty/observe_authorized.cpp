/*
 * Carries out the two ticket-gated reads, each as a chain of steps that ends at the first failure.
 * The scan takes the live permission status, runs identity, then spends what is left of the budget
 * on scan; the probe makes one native read, checks that it names the target and then reads the
 * foreground process. Both measure elapsed time on the equipment's clock, and both hand back the
 * surfaces together with the observation they were parsed under.
 */
#include "src/transports/ghostty/observe_authorized.hpp"

#include "src/transports/ghostty/control_program.hpp"
#include "src/transports/ghostty/native_probe.hpp"
#include "src/transports/ghostty/observe_process.hpp"
#include "src/transports/ghostty/parse_inventory.hpp"
#include "src/transports/ghostty/permission_reading.hpp"

namespace tarnwick::transports::ghostty {
namespace {

using Kind = ObservationFailureKind;
using std::chrono::nanoseconds;

// The two flags default to false, so a failure claims neither a supported build nor a completed
// read.
ObservationFailure failure(Kind kind, const core::PermissionFacts& facts, bool supported = false,
                           bool read = false) {
  return ObservationFailure{
      kind, core::GhosttyObservation::from_permission_facts(supported, read, facts)};
}

// Zero means the budget is spent, and callers stop on it. With a budget of 100 ms, 30 ms spent
// leaves 70 ms, while 130 ms spent gives zero and not a negative duration.
nanoseconds left_of(nanoseconds budget, support::MonotonicInstant since,
                    const support::ClockPort& clock) {
  const nanoseconds spent = clock.monotonic_now() - since;
  return spent >= budget ? nanoseconds(0) : budget - spent;
}

// What the probe records of the permissions: it holds a redeemed ticket, and reads
// nothing else live within its hundred milliseconds.
core::PermissionFacts probe_facts() {
  core::PermissionFacts facts = undetermined_facts();
  facts.states[core::ordinal(core::PermissionRequirement::GhosttyAutomation)] =
      core::PermissionState::Granted;
  return facts;
}

}  // namespace

// Missing facts give ObservationUnavailable, so a core that did not answer is not reported as a
// denied permission.
ObservationFailure refusal_from_core(const std::optional<core::PermissionFacts>& core_facts) {
  const core::PermissionFacts facts = core_facts.value_or(undetermined_facts());
  const Kind kind = core_facts
                        ? refusal_kind(facts.state(core::PermissionRequirement::GhosttyAutomation))
                        : Kind::ObservationUnavailable;
  return failure(kind, facts);
}

support::Result<Observation, ObservationFailure> observe_authorized(const ScanRead& read,
                                                                    const LaneEquipment& with) {
  if (!read.ticket) return support::unexpected(refusal_from_core(read.core_facts));
  // The ticket alone is not enough: the live status is read as well, and anything but 0 stops the
  // scan before the control program runs.
  const LivePermissions live = live_permission_facts(*with.backend);
  if (live.automation_status != 0) {
    return support::unexpected(failure(status_kind(live.automation_status), live.facts));
  }

  // The budget starts here, so the time taken by the permission reading is not charged to it.
  const support::MonotonicInstant began = with.clock->monotonic_now();
  auto identity = execute({"identity"}, read.budget, with.osascript);
  std::optional<Inventory> inventory;
  if (identity) {
    if (auto read_back = read_inventory(*identity)) inventory = std::move(*read_back);
  }
  // No output or unreadable output says nothing about the build, so it counts as unavailable.
  // UnsupportedApi is kept for an identity that was read and then failed the check.
  if (!inventory || !is_supported_build(*inventory)) {
    return support::unexpected(
        failure(inventory ? Kind::UnsupportedApi : Kind::ObservationUnavailable, live.facts));
  }

  // Both runs share one budget: if it is 10 s and identity took 4 s, scan gets 6 s.
  const nanoseconds left = left_of(read.budget, began, *with.clock);
  if (left == nanoseconds(0)) {
    return support::unexpected(failure(Kind::ObservationUnavailable, live.facts));
  }
  auto scanned = execute({"scan"}, left, with.osascript);
  if (!scanned) return support::unexpected(failure(Kind::ObservationUnavailable, live.facts));

  const auto observation = core::GhosttyObservation::from_permission_facts(true, true, live.facts);
  auto facts = parse_inventory(*scanned, observation);
  if (!facts) return support::unexpected(failure(Kind::ObservationUnavailable, live.facts));
  return Observation{std::move(*facts), observation};
}

support::Result<ProbedSurface, ObservationFailure> observe_authorized(const ProbeRead& read,
                                                                      const LaneEquipment& with) {
  if (!read.ticket) return support::unexpected(refusal_from_core(read.core_facts));
  // Nothing live was read: every failure reports the probe's facts as undetermined.
  const core::PermissionFacts unread = undetermined_facts();
  auto unavailable = [&] {
    return support::unexpected(failure(Kind::ObservationUnavailable, unread));
  };
  // Measured afresh at each call from read.started, so the wait for the ticket also counts against
  // the budget.
  auto time_left = [&] { return left_of(read.budget, read.started, *with.clock); };

  nanoseconds left = time_left();
  if (left == nanoseconds(0)) return unavailable();
  auto answer = native_probe::execute({"probe", read.target.id}, left, with.native);
  // The size is checked before any parsing, so an oversized answer is never parsed.
  if (!answer || answer->size() > kInventoryBound) return unavailable();

  // An error document is a successful answer of the native read, so it has to be recognised before
  // the text is taken for an inventory. Here -1728 counts as a missing target, which status_kind
  // does not do.
  if (auto error = read_native_error(*answer)) {
    switch (error->error) {
      case -1744:
      case -1743:
        return support::unexpected(failure(Kind::PermissionDenied, unread));
      case -1728:
      case -600:
        return support::unexpected(failure(Kind::TargetMissing, unread));
      default:
        return unavailable();
    }
  }
  auto inventory = read_inventory(*answer);
  if (!inventory) return unavailable();
  // Must come before the surface count below, because a build that the native read did not
  // recognise arrives with no terminals and would otherwise look like a missing target.
  if (!offers_supported_api(*inventory)) {
    return support::unexpected(failure(Kind::UnsupportedApi, unread));
  }

  const auto observation =
      core::GhosttyObservation::from_permission_facts(true, true, probe_facts());
  auto facts = parse_inventory(*answer, observation);
  if (!facts) return unavailable();
  // Guarantees the single surface that ProbedSurface promises and that front() relies on below.
  if (facts->size() != 1 || !facts->front().addresses(read.target)) {
    return support::unexpected(failure(Kind::TargetMissing, unread));
  }

  ProbedSurface surface{Observation{std::move(*facts), observation}, std::nullopt};
  // A reference into the result itself, so the command that observe_process writes into the device
  // detail is returned with the surface.
  core::GhosttySessionFact& fact = surface.observation.facts.front();
  // A surface without a device is still a success; its foreground reading just stays empty.
  if (fact.device) {
    left = time_left();
    if (left == nanoseconds(0)) return unavailable();
    const std::optional<std::string> expected =
        read.expected_command.empty() ? std::nullopt
                                      : std::optional<std::string>(read.expected_command);
    surface.foreground = observe_process(fact, expected, left, with);
    // A reading that came after the budget is too late for the core to judge by.
    if (time_left() == nanoseconds(0)) return unavailable();
  }
  return surface;
}

}  // namespace tarnwick::transports::ghostty
