#pragma once
// get_capture_preview: a capture's image for a thumbnail, as base64 with its media type,
// pixel size and creation time. Each step (the store's lookup and read of the file, the
// image check) runs on the command pool, one after another; a screenshot outside the
// store that does not answer within the look deadline is said not to answer. A failed
// preview changes nothing. Runs on a command thread.

#include "src/shell/command_dispatcher.hpp"

namespace tarnwick::commands {

void register_get_capture_preview(shell::CommandBodies& bodies);

}  // namespace tarnwick::commands
