/*
 * Registers a command body that reads its argument up front, so a call without `line` fails before
 * there is an action; the action then checks for a refusal and writes.
 */
#include "src/commands/spike_hud_a11y_log.hpp"

#include <cstdio>

#include "src/windows/spike_hud_a11y.hpp"
#include "support/json.hpp"

namespace tarnwick::commands {

void register_spike_hud_a11y_log(shell::CommandBodies& bodies) {
  bodies.add(
      "spike_hud_a11y_log", shell::CommandKind::Immediate,
      [](const shell::CommandInput& input) -> support::Result<shell::CommandAction, std::string> {
        TW_ASSIGN_OR_RETURN(std::string line, input.args.required<std::string>("line"));
        return [line = std::move(line), window = std::string(input.window)] {
          namespace spike = windows::spike_hud_a11y;
          if (auto refused = spike::refusal("spike_hud_a11y_log", window)) {
            return shell::CommandReply::text(std::move(*refused));
          }
          // Text and line feed go out in one write; the flush keeps them from waiting in the
          // buffer when standard output is a pipe.
          const std::string out = line + "\n";
          std::fwrite(out.data(), 1, out.size(), stdout);
          std::fflush(stdout);
          return shell::CommandReply::value(spike::harness_shown());
        };
      });
}

}  // namespace tarnwick::commands
