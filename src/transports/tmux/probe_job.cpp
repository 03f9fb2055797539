#include "src/transports/tmux/probe_job.hpp"

#include "core/actor/foreground_reading.hpp"
#include "core/actor/pane_probe.hpp"

namespace tarnwick::transports::tmux {
ProbeJobResult run_probe_job(const PaneInjector& injector, const support::ClockPort& clock,
                             const ProbeJobInput& input) {
  if (!input.target) {
    return ProbeJobResult{core::read_pane_probe(input.requested_pane, std::nullopt),
                          core::read_foreground_state(std::nullopt, input.expected_command),
                          clock.monotonic_now()};
  }
  const auto deadline = clock.monotonic_now() + input.budget;
  ProbeRun run = injector.probe(*input.target, input.budget);
  const auto observed_at = clock.monotonic_now();
  if (run.output && !input.bracket_capable)
    run.output = core::fill_unobserved_bracket_flag(*run.output);
  core::ProbeReading reading = core::read_pane_probe(input.target->pane_id, run.output);

  std::optional<std::string> foreground;
  const auto now = clock.monotonic_now();
  if (const auto* observation = reading.observation(); observation != nullptr && now < deadline) {
    foreground = injector.ps_foreground(observation->tty, deadline - now).output;
  }
  return ProbeJobResult{std::move(reading),
                        core::read_foreground_state(foreground, input.expected_command),
                        observed_at};
}

}  // namespace tarnwick::transports::tmux
