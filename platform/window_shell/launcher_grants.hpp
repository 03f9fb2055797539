#pragma once
// The command grants of the launcher, the page that stands for the menu-bar item and the
// desktop's keys on Linux. The program's grants do not name it (it is no window of the
// program), so it holds its own list of exactly the shell commands it uses, checked by
// the same rule as every other window. Built once on first use, read-only afterwards:
// any thread.

#include "platform/window_shell/permission_authority.hpp"

namespace tarnwick::platform::window_shell {

// The shell commands the launcher page calls: its own (state, choose, press) and
// listening to the event that says what it shows changed.
const PermissionAuthority& launcher_permissions();

}  // namespace tarnwick::platform::window_shell
