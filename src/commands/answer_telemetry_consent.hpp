#pragma once
// answer_telemetry_consent: the usage-sharing question of onboarding answered (a
// decision) or skipped (null). Either way onboarding moves on to the first Drop; only a
// decision changes the telemetryConsent setting. From a window other than the
// onboarding window it changes nothing. Answers null. Runs on a command thread; `clock`
// stamps the marker and the settings change.

#include <memory>

#include "src/shell/command_dispatcher.hpp"
#include "support/clock.hpp"

namespace tarnwick::commands {

void register_answer_telemetry_consent(shell::CommandBodies& bodies,
                                       std::shared_ptr<const support::ClockPort> clock);

}  // namespace tarnwick::commands
