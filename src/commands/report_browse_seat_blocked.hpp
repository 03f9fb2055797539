#pragma once
// report_browse_seat_blocked: the HUD page reports which browse list it shows as blocked
// (null: none), kept in the managed BrowseSeat. Immediate; answers null.

#include "src/shell/command_dispatcher.hpp"

namespace tarnwick::commands {

void register_report_browse_seat_blocked(shell::CommandBodies& bodies);

}  // namespace tarnwick::commands
