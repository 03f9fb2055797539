#pragma once
// get_capture_preview: a capture's image for a thumbnail, as base64 with its media type,
// pixel size and creation time. Each step (the store's lookup, the read, the image
// check) runs on the command pool, one after another; a failed preview changes nothing.
// Runs on a command thread.

#include "src/shell/command_dispatcher.hpp"

namespace tarnwick::commands {

void register_get_capture_preview(shell::CommandBodies& bodies);

}  // namespace tarnwick::commands
