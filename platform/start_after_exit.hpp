#pragma once
// Starts a program detached from this process that begins only once this process has
// ended: the way to restart the application, since a new instance started while this
// one still holds the single-instance socket would hand itself over to the instance that
// is exiting and end. The program runs in its own session with its standard streams on
// the null device; no other descriptor is inherited. Call it from any thread; it
// returns at once.

#include <filesystem>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace tarnwick::platform {

// An error text when the program cannot be started: not an executable file, or no
// process could be made. The waiting program's own later failure is not seen here.
support::Result<void, std::string> start_after_exit(const std::filesystem::path& program,
                                                    const std::vector<std::string>& arguments);

}  // namespace tarnwick::platform
