/*
 * Records the end of onboarding, then hides the window if the core's snapshot shows no permission
 * needing attention. The gate, the core handle and the calling window are taken at dispatch, and
 * the rest happens in the action.
 */
#include "src/commands/complete_onboarding.hpp"

#include <algorithm>

#include "core/actor/loop/core_handle.hpp"
#include "src/commands/advance_onboarding.hpp"
#include "src/windows/onboarding_window.hpp"

namespace tarnwick::commands {

void register_complete_onboarding(shell::CommandBodies& bodies,
                                  std::shared_ptr<const support::ClockPort> clock) {
  bodies.add(
      "complete_onboarding", shell::CommandKind::Asynchronous,
      [clock = std::move(clock)](
          const shell::CommandInput& input) -> support::Result<shell::CommandAction, std::string> {
        TW_ASSIGN_OR_RETURN(const shell::EnvironmentReportGate* gate,
                            input.state<shell::EnvironmentReportGate>());
        TW_ASSIGN_OR_RETURN(const core::CoreHandle* core, input.state<core::CoreHandle>());
        const bool from_onboarding = input.window == windows::onboarding_window::kLabel;
        // Mutable because the action changes its own copy of the gate; `app` is held by reference
        // and must outlive the action.
        return [&app = input.app, gate = *gate, core = *core, clock, from_onboarding]() mutable {
          if (!from_onboarding) return shell::CommandReply::null();
          // Comes before the snapshot, so when the core is offline the page gets an error although
          // this step has already been taken.
          advance_onboarding(gate, 3, *clock);
          const std::optional<core::AppSnapshot> snapshot = core.snapshot();
          if (!snapshot) return shell::CommandReply::error(shell::AppError::core_offline());
          const bool attention = std::any_of(
              snapshot->permissions.begin(), snapshot->permissions.end(),
              [](const core::PermissionEntry& entry) { return entry.needs_attention(); });
          if (!attention) {
            // The gate is marked only when the window was hidden here; a window left open for a
            // permission stays unmarked.
            windows::onboarding_window::hide(app);
            gate.mark_hidden_by_completion();
          }
          return shell::CommandReply::null();
        };
      });
}

}  // namespace tarnwick::commands
