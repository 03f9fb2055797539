#pragma once
// announce_hud_accessibility: the HUD page asks for a spoken announcement of `message`
// (at most 1024 bytes, not blank) at high priority, posted for the native panel. Only
// from the window "hud"; asynchronous; answers null without waiting, or core_offline when
// the main thread takes no more work.

#include "src/shell/command_dispatcher.hpp"

namespace tarnwick::commands {

void register_announce_hud_accessibility(shell::CommandBodies& bodies);

}  // namespace tarnwick::commands
