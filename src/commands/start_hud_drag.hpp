#pragma once
// start_hud_drag: the HUD page's header asks the panel to follow the pointer (the page
// cannot move the native panel itself). Only from the window "hud"; asynchronous;
// answers null without waiting for the drag, or core_offline when the main thread takes
// no more work.

#include "src/shell/command_dispatcher.hpp"

namespace tarnwick::commands {

void register_start_hud_drag(shell::CommandBodies& bodies);

}  // namespace tarnwick::commands
