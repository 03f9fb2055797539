#pragma once
// import_clipboard_image: adds the clipboard's image to the Drop in flight. An empty
// clipboard is not an error: the Drop's feedback shows the one rejected item. Runs on a
// command thread inside the single-flight slot.

#include "src/shell/command_dispatcher.hpp"

namespace tarnwick::commands {

void register_import_clipboard_image(shell::CommandBodies& bodies);

}  // namespace tarnwick::commands
