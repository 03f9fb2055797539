// The registration of every command body, one line per command file, in the order of
// the command table (src/shell/command_table.cpp). A name of the table without a body
// here is not handled: the page gets the shell's unknown-command error.
#include "src/shell/command_dispatcher.hpp"

namespace tarnwick::shell {

void register_commands(CommandBodies&) {}

}  // namespace tarnwick::shell
