/*
 * Raises the gate's step first and then writes the marker from the step reached, so a missing
 * folder or a failed write costs only the marker and is logged, not returned to the caller.
 */
#include "src/commands/advance_onboarding.hpp"

#include <algorithm>

#include "src/persistence/onboarding_step.hpp"
#include "support/fatal.hpp"

namespace tarnwick::commands {
namespace {

constexpr std::string_view kEnvironmentReportLog = "tarnwick [environment-report] ";
constexpr std::uint8_t kLastStep = 3;

}  // namespace

void advance_onboarding(shell::EnvironmentReportGate& gate, std::uint8_t step,
                        const support::ClockPort& clock) {
  const std::uint8_t previous = gate.raise_to(step);
  if (!gate.dir()) {
    support::diag("no domain directory, so the first-run marker was not written",
                  kEnvironmentReportLog);
    return;
  }
  // Written on every call, also when the step did not change.
  const std::uint8_t reached = std::min(std::max(previous, step), kLastStep);
  // A late call with a lower step must not take the marker back: previous 2 and step 1 give 2,
  // which is written again.
  auto recorded = persistence::first_run::record_onboarding_step(*gate.dir(), reached, clock.now());
  if (!recorded) {
    support::diag("the first-run marker was not written: " + recorded.error().display(),
                  kEnvironmentReportLog);
  }
}

}  // namespace tarnwick::commands
