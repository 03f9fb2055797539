#pragma once
// assign_session_slot: puts a listed session into a numbered session shortcut (⇧⌘1 to
// ⇧⌘9). A slot held by another session is only replaced when `replaceKey` names that
// occupant, as the core last reported it; otherwise the core asks for a confirmation.
// A shortcut outside 1 to 9 is refused before the core is asked. Answers the core's
// SessionSlotAssignment ({"outcome": ...}) or an AppError. Runs on a command thread and
// waits for the core.

#include "src/shell/command_dispatcher.hpp"

namespace tarnwick::commands {

void register_assign_session_slot(shell::CommandBodies& bodies);

}  // namespace tarnwick::commands
