#pragma once
// Finding a program by name in a PATH list, as the shell would, without running one.
// Only absolute folders count, so a relative PATH entry can never make the working
// folder supply the program. Blocking (file system); any thread.

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::support {

// The first executable regular file named `name` in the colon-separated `path_list`.
std::optional<std::string> find_on_path(std::string_view path_list, std::string_view name);

}  // namespace tarnwick::support
