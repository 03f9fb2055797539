#pragma once
// copy_capture_path: puts a capture's file path on the clipboard, marks a capture
// Tarnwick made as exported by the user, and raises the path-copy toast before it
// answers. A refusal raises no toast: it is the answer, shown by the page that asked.
// Runs on a command thread.

#include "src/shell/command_dispatcher.hpp"

namespace tarnwick::commands {

void register_copy_capture_path(shell::CommandBodies& bodies);

}  // namespace tarnwick::commands
