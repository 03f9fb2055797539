/*
 * Handles one onboarding question in two independent steps: the first moves onboarding on, the
 * second sends the core a settings change if there is a decision. The move comes first, so it
 * stands even when the core does not take the change.
 */
#include "src/commands/answer_telemetry_consent.hpp"

#include <optional>
#include <string>
#include <vector>

#include "core/actor/loop/core_handle.hpp"
#include "core/model/telemetry/telemetry_consent.hpp"
#include "src/commands/advance_onboarding.hpp"
#include "src/commands/core_reply.hpp"
#include "src/windows/onboarding_window.hpp"

namespace tarnwick::commands {

void register_answer_telemetry_consent(shell::CommandBodies& bodies,
                                       std::shared_ptr<const support::ClockPort> clock) {
  bodies.add(
      "answer_telemetry_consent", shell::CommandKind::Asynchronous,
      [clock = std::move(clock)](
          const shell::CommandInput& input) -> support::Result<shell::CommandAction, std::string> {
        TW_ASSIGN_OR_RETURN(const shell::EnvironmentReportGate* gate,
                            input.state<shell::EnvironmentReportGate>());
        TW_ASSIGN_OR_RETURN(const core::CoreHandle* core, input.state<core::CoreHandle>());
        TW_ASSIGN_OR_RETURN(std::optional<core::TelemetryConsent> decision,
                            input.args.optional_with("decision", core::read_telemetry_consent));
        const bool from_onboarding = input.window == windows::onboarding_window::kLabel;
        // The data folder is looked up now, while the input is at hand, because the action keeps
        // only copies.
        return [gate = *gate, core = *core, clock, decision, from_onboarding,
                folder = opened_data_folder(input)]() mutable {
          if (!from_onboarding) return shell::CommandReply::null();
          // Skipping the question moves onboarding on as much as answering it does.
          advance_onboarding(gate, 2, *clock);
          if (!decision) return shell::CommandReply::null();
          // Every other field here is just a default. The list passed along names telemetryConsent
          // alone, so that the user's other settings are not part of the change.
          core::Settings settings;
          settings.telemetry_consent = *decision;
          // The change is stamped with monotonic time, unlike the marker above, which takes the
          // clock's now().
          return kept_reply(core.update_settings_fields(
                                std::move(settings), std::vector<std::string>{"telemetryConsent"},
                                clock->monotonic_now()),
                            core::StoreJobKind::SaveSettings, folder);
        };
      });
}

}  // namespace tarnwick::commands
