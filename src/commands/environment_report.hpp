#pragma once
// The environment report both report commands answer: the core's standing of each
// terminal the onboarding page lists, and where onboarding stands. Blocking; waits for
// the core.

#include <optional>

#include "core/actor/loop/core_build.hpp"
#include "core/actor/loop/core_handle.hpp"
#include "core/actor/requests/environment_report.hpp"
#include "src/shell/environment_report_gate.hpp"

namespace tarnwick::commands {

// The rows of tmux, iTerm2, Terminal.app, Ghostty and cmux, in the core's order, leaving
// out every terminal this run has no scan lane for (tmux always has one; a terminal
// switched off in Settings keeps its row); the three flags from the gate's step, read
// after the core answered. None when the core cannot be reached.
std::optional<core::EnvironmentReport> read_environment_report(
    const core::CoreHandle& core, const shell::EnvironmentReportGate& gate,
    const core::ScanLanes& lanes);

}  // namespace tarnwick::commands
