#pragma once
// add_context_capture: starts an area capture that joins the Drop in flight, when the
// Drop the page showed is still in flight and still takes images. Answers as soon as the
// capture started, without waiting for it. Runs on a command thread.

#include "src/shell/command_dispatcher.hpp"

namespace tarnwick::commands {

void register_add_context_capture(shell::CommandBodies& bodies);

}  // namespace tarnwick::commands
