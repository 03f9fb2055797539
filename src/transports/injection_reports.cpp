/*
 * Turns what the probe lanes read into core::ProbeReport values and wires the lanes' callbacks to
 * the core handle. A pane reading goes through pane_value, which picks the pane value, and then
 * with_pane, which fills in the fields common to all reports. injection_core and
 * remote_injection_core start from reporting_seam and add a report_probe callback that builds such
 * a report and passes it to the handle. The callbacks hold their own copies of the handle, so they
 * do not depend on the arguments of the function that built them.
 */
#include "src/transports/injection_reports.hpp"

#include <utility>
#include <variant>

#include "core/model/overloaded.hpp"

namespace tarnwick::transports {
namespace {

using PaneValue = decltype(core::ProbeReport{}.pane);

PaneValue pane_value(const core::ProbeReading& reading) {
  return std::visit(
      core::Overloaded{
          [](const core::ProbeReading::Observed& observed) -> PaneValue {
            return observed.observation;
          },
          [](const core::ProbeReading::Invalid& invalid) -> PaneValue {
            // A pane kept open after its program exited is told apart from one that is gone.
            if (std::holds_alternative<core::ProbeFault::PaneDead>(invalid.fault.value)) {
              return core::ProbeReport::PaneDead{};
            }
            if (std::holds_alternative<core::ProbeFault::ServerMismatch>(invalid.fault.value)) {
              return core::ProbeReport::ServerReplaced{};
            }
            // Any other fault ends up here, such as a pane mismatch or a wrong field count; a new
            // kind of fault would too unless it gets its own check above.
            return core::ProbeReport::ReadingFailed{};
          },
          [](const core::ProbeReading::Unavailable& unavailable) -> PaneValue {
            // Output that arrived but is not one line could not be read; no output
            // means no reading was made.
            if (unavailable.output_present) return core::ProbeReport::ReadingFailed{};
            return core::ProbeReport::NotRead{};
          },
      },
      reading.value);
}

// Both instants have the same type, so swapping them would still compile; observed_at comes first
// here and in the callers. native_facts and ghostty are left as a new report has them, for the
// caller to fill.
core::ProbeReport with_pane(PaneValue pane, core::ForegroundReading foreground,
                            support::MonotonicInstant observed_at,
                            support::MonotonicInstant reported_at, std::uint64_t probe) {
  core::ProbeReport report;
  report.probe = probe;
  report.reported_at = reported_at;
  report.observed_at = observed_at;
  report.pane = std::move(pane);
  report.foreground = foreground;
  return report;
}

}  // namespace

core::ProbeReport probe_report(const core::ProbeReading& reading,
                               core::ForegroundReading foreground,
                               support::MonotonicInstant observed_at,
                               support::MonotonicInstant reported_at, std::uint64_t probe,
                               std::optional<core::NativeAdapterFacts> native_facts) {
  core::ProbeReport report =
      with_pane(pane_value(reading), foreground, observed_at, reported_at, probe);
  report.native_facts = native_facts;
  return report;
}

core::ProbeReport ghostty_probe_report(std::optional<core::GhosttyProbeReading> reading,
                                       core::ForegroundReading foreground,
                                       support::MonotonicInstant observed_at,
                                       support::MonotonicInstant reported_at, std::uint64_t probe) {
  // NotRead is not a failure here: a Ghostty report carries no pane reading, and its result
  // travels in the ghostty field, which stays empty when no surface answered.
  core::ProbeReport report =
      with_pane(core::ProbeReport::NotRead{}, foreground, observed_at, reported_at, probe);
  report.ghostty = std::move(reading);
  return report;
}

core::ProbeReport probe_report(const ssh::RemoteProbeReading& reading,
                               core::ForegroundReading foreground,
                               support::MonotonicInstant observed_at,
                               support::MonotonicInstant reported_at, std::uint64_t probe) {
  // A remote pane reading goes through the same pane_value as a local one, so both map alike, and
  // a server instance mismatch gives the same ServerReplaced as the local ServerMismatch fault.
  PaneValue pane = std::visit(core::Overloaded{
                                  [](const core::ProbeReading& pane) { return pane_value(pane); },
                                  [](const ssh::ServerInstanceMismatch&) -> PaneValue {
                                    return core::ProbeReport::ServerReplaced{};
                                  },
                              },
                              reading);
  return with_pane(std::move(pane), foreground, observed_at, reported_at, probe);
}

namespace {

// The calls both lanes' seams share: act reports and the snapshot.
template <typename Seam>
Seam reporting_seam(const core::CoreHandle& handle) {
  Seam seam;
  seam.report_act = [handle](core::ActReport report, support::Iso8601Instant wall,
                             support::MonotonicInstant at) {
    return handle.report_act(std::move(report), std::move(wall), at);
  };
  seam.snapshot = [handle] { return handle.snapshot(); };
  return seam;
}

}  // namespace

tmux::InjectionCore injection_core(core::CoreHandle handle) {
  auto core = reporting_seam<tmux::InjectionCore>(handle);
  core.report_probe = [handle](core::ProbeReading reading, core::ForegroundReading foreground,
                               support::MonotonicInstant observed_at,
                               support::MonotonicInstant finished_at, support::Iso8601Instant,
                               std::uint64_t probe) {
    // This picks the overload for a local reading, with native_facts left empty. The wall-clock
    // argument goes unused, because the report takes monotonic instants only.
    return handle.report_probe(probe_report(reading, foreground, observed_at, finished_at, probe));
  };
  core.request_permission_ticket = [handle](core::PermissionRequirement requirement) {
    (void)handle.request_permission_ticket(requirement);
  };
  return core;
}

ssh::RemoteInjectionCore remote_injection_core(core::CoreHandle handle,
                                               std::shared_ptr<const support::ClockPort> clock) {
  auto core = reporting_seam<ssh::RemoteInjectionCore>(handle);
  // The clock is moved into the callback, which then shares its ownership and keeps it alive as
  // long as the callback exists.
  core.report_probe = [handle, clock = std::move(clock)](
                          ssh::RemoteProbeReading reading, core::ForegroundReading foreground,
                          support::MonotonicInstant observed_at, support::Iso8601Instant,
                          std::uint64_t probe) {
    // The clock is read on each call, not when the seam is built: a probe observed at 100 s and
    // handed over at 103 s is reported at 103 s.
    return handle.report_probe(
        probe_report(reading, foreground, observed_at, clock->monotonic_now(), probe));
  };
  return core;
}

}  // namespace tarnwick::transports
