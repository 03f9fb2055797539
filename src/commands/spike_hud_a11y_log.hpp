#pragma once
// spike_hud_a11y_log: the developer harness page writes one observation `line` (text) to
// standard output. Immediate; answers whether the harness window has been shown. Refused
// with plain text while the harness is off and for any window but the harness's own.

#include "src/shell/command_dispatcher.hpp"

namespace tarnwick::commands {

void register_spike_hud_a11y_log(shell::CommandBodies& bodies);

}  // namespace tarnwick::commands
