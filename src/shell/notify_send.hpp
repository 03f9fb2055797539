#pragma once
// Desktop notifications on Linux: notify-send with the title and the body as two
// arguments (after "--", so that neither is ever read as an option), found on the PATH
// given. Without notify-send a notification fails with a text that says so. Blocking;
// any thread.

#include <string>

#include "platform/window_shell/shell_hooks.hpp"
#include "src/exec/command_runner.hpp"

namespace tarnwick::shell {

platform::window_shell::NotificationSender notify_send_sender(std::string path_list,
                                                              exec::CommandRunner run);

}  // namespace tarnwick::shell
