/*
 * Registers a command that works in two stages: the outer lambda reads the gate and the calling
 * window's label from the input, and the action it returns does the work later from its own
 * copies.
 */
#include "src/commands/acknowledge_environment_report.hpp"

#include "src/commands/advance_onboarding.hpp"
#include "src/windows/onboarding_window.hpp"

namespace tarnwick::commands {

void register_acknowledge_environment_report(shell::CommandBodies& bodies,
                                             std::shared_ptr<const support::ClockPort> clock) {
  bodies.add("acknowledge_environment_report", shell::CommandKind::Asynchronous,
             [clock = std::move(clock)](const shell::CommandInput& input)
                 -> support::Result<shell::CommandAction, std::string> {
               TW_ASSIGN_OR_RETURN(const shell::EnvironmentReportGate* gate,
                                   input.state<shell::EnvironmentReportGate>());
               const bool from_onboarding = input.window == windows::onboarding_window::kLabel;
               // The input lends the gate as const, but advance_onboarding needs one it can
               // change, hence the copy and the mutable lambda.
               return [gate = *gate, clock, from_onboarding]() mutable {
                 if (from_onboarding) advance_onboarding(gate, 1, *clock);
                 return shell::CommandReply::null();
               };
             });
}

}  // namespace tarnwick::commands
