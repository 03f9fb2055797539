#pragma once
// import_image_files: adds dropped image files to the Drop in flight, strictly one after
// another in the order given; at most 32 are read, the rest are rejected unread. Files
// that are not usable images become rejected items, not errors. Runs on a command
// thread inside the single-flight slot.

#include "src/shell/command_dispatcher.hpp"

namespace tarnwick::commands {

void register_import_image_files(shell::CommandBodies& bodies);

}  // namespace tarnwick::commands
