#pragma once
// Moving first-run onboarding forward: the gate's step rises to at least the given one
// (never falls), and the first-run marker is written again with the step reached, so
// that the next start resumes there. Without a data folder, or when the marker cannot
// be written, the step still rises for this run and a line is logged. Any thread; the
// marker is written on the caller's thread.

#include <cstdint>

#include "src/shell/environment_report_gate.hpp"
#include "support/clock.hpp"

namespace tarnwick::commands {

// `step` is 1, 2 or 3; `clock` stamps the marker.
void advance_onboarding(shell::EnvironmentReportGate& gate, std::uint8_t step,
                        const support::ClockPort& clock);

}  // namespace tarnwick::commands
