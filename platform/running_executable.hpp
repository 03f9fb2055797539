#pragma once
// Where the running program's executable lives, as the system names it (/proc/self/exe
// on Linux): raw bytes, not necessarily UTF-8. Safe on any thread.

#include <optional>
#include <string>

namespace tarnwick::platform {

// None when the system cannot say.
std::optional<std::string> running_executable_path();

}  // namespace tarnwick::platform
