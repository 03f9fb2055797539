#pragma once
// The command get_telemetry_disclosure: what usage sharing sends and never collects, for
// the usage-sharing sections of the settings and onboarding pages. Immediate; it never
// fails. The service is given at registration, so a test can stand in for the build's.

#include <optional>

#include "core/model/telemetry/telemetry_disclosure.hpp"
#include "src/shell/command_dispatcher.hpp"

namespace tarnwick::commands {

void register_get_telemetry_disclosure(shell::CommandBodies& bodies,
                                       std::optional<core::telemetry::UsageService> service);

}  // namespace tarnwick::commands
