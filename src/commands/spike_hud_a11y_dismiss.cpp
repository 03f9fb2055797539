/*
 * Registers a command body that asks the harness for a refusal first, then dismisses its window; a
 * refusal and a failed dismissal both come back as plain text replies, not as errors.
 */
#include "src/commands/spike_hud_a11y_dismiss.hpp"

#include "src/windows/spike_hud_a11y.hpp"

namespace tarnwick::commands {

void register_spike_hud_a11y_dismiss(shell::CommandBodies& bodies) {
  bodies.add(
      "spike_hud_a11y_dismiss", shell::CommandKind::Immediate,
      [](const shell::CommandInput& input) -> support::Result<shell::CommandAction, std::string> {
        // Runs after this lambda has returned, so it owns a copy of the label.
        return [&app = input.app, window = std::string(input.window)] {
          namespace spike = windows::spike_hud_a11y;
          if (auto refused = spike::refusal("spike_hud_a11y_dismiss", window)) {
            return shell::CommandReply::text(std::move(*refused));
          }
          if (auto dismissed = spike::dismiss(app); !dismissed) {
            return shell::CommandReply::text(dismissed.error());
          }
          return shell::CommandReply::null();
        };
      });
}

}  // namespace tarnwick::commands
