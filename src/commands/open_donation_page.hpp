#pragma once
// open_donation_page: opens the donation page with the user's default program. Immediate;
// answers whether it was opened and never rejects.

#include "src/shell/command_dispatcher.hpp"

namespace tarnwick::commands {

void register_open_donation_page(shell::CommandBodies& bodies);

}  // namespace tarnwick::commands
