/*
 * Runs one probe: asks the injector for the pane's state, turns the output into a reading, and
 * only when that reading holds an observation looks up the foreground by the terminal and process
 * id it names. A step that gives no output is logged, and the result is still returned with what
 * could be read.
 */
#include "src/transports/tmux/probe_job.hpp"

#include <fmt/format.h>

#include "core/actor/drop/foreground_reading.hpp"
#include "core/actor/drop/pane_probe.hpp"
#include "src/transports/tmux/without_paths.hpp"
#include "support/fatal.hpp"

namespace tarnwick::transports::tmux {
namespace {

// The cast cuts toward zero, so 1.9 ms is logged as 1.
std::int64_t whole_ms(std::chrono::nanoseconds span) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(span).count();
}

// The line of a probe that came back without one of its readings: the step it was short
// at, why, and what each step took of the budget.
void log_probe_shortfall(const ProbeJobInput& input, std::string_view step, std::string_view why,
                         std::chrono::nanoseconds pane_took,
                         std::optional<std::chrono::nanoseconds> ps_took) {
  support::diag(fmt::format(
      "probe {} of pane {} came back short at {}: {} (display-message {}ms, foreground {}, "
      "budget {}ms)",
      input.probe, input.target->pane_id, step, without_paths(why), whole_ms(pane_took),
      ps_took ? fmt::format("{}ms", whole_ms(*ps_took)) : std::string("not run"),
      whole_ms(input.budget)));
}

}  // namespace

ProbeJobResult run_probe_job(const PaneInjector& injector, const ProbeJobInput& input) {
  const support::ClockPort& clock = injector.clock();
  if (!input.target) {
    // Nothing is run without a target, so one instant serves as both the observed and the finished
    // time.
    const auto now = clock.monotonic_now();
    return ProbeJobResult{core::read_pane_probe(input.requested_pane, std::nullopt),
                          core::read_foreground_state(std::nullopt, input.expected_command), now,
                          std::nullopt, now};
  }
  const auto start = clock.monotonic_now();
  ProbeRun run = injector.probe(*input.target, input.budget);
  const auto observed_at = clock.monotonic_now();
  if (!run.output) {
    log_probe_shortfall(input, "display-message", run.shortfall, observed_at - start, std::nullopt);
  }
  // Must come before read_pane_probe, which reads the filled-in text.
  if (run.output && !input.bracket_capable)
    run.output = core::fill_unobserved_bracket_flag(*run.output);
  core::ProbeReading reading = core::read_pane_probe(input.target->pane_id, run.output);
  // Both ids are needed for the check; when either is unknown the reading stands. It comes before
  // the foreground step, which works from whatever reading is left here.
  if (input.listed_server && run.server && *run.server != *input.listed_server) {
    reading = core::ProbeReading{core::ProbeReading::Invalid{{core::ProbeFault::ServerMismatch{}}}};
  }

  std::optional<std::string> foreground;
  if (const auto* observation = reading.observation(); observation != nullptr) {
    const auto now = clock.monotonic_now();
    ProbeRun lines = injector.ps_foreground(observation->tty, observation->pane_pid);
    foreground = std::move(lines.output);
    if (!foreground) {
      log_probe_shortfall(input, "foreground", lines.shortfall, observed_at - start,
                          clock.monotonic_now() - now);
    }
  }
  // Read after the foreground step, so the gap from observed_at covers the time that step took.
  const auto finished_at = clock.monotonic_now();
  return ProbeJobResult{std::move(reading),
                        core::read_foreground_state(foreground, input.expected_command),
                        observed_at, std::nullopt, finished_at};
}

}  // namespace tarnwick::transports::tmux
