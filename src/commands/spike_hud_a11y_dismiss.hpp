#pragma once
// spike_hud_a11y_dismiss: the developer harness page's Escape. Immediate, no arguments;
// closes the harness window and re-activates the application that was in front, and
// answers null, or plain text when a step could not be posted to the main thread. Refused
// with plain text while the harness is off and for any window but the harness's own.

#include "src/shell/command_dispatcher.hpp"

namespace tarnwick::commands {

void register_spike_hud_a11y_dismiss(shell::CommandBodies& bodies);

}  // namespace tarnwick::commands
