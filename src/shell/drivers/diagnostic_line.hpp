#pragma once
// Where the shell's followers write their diagnostic lines: standard error in the running
// application, a record in tests. A writer is called from the follower's own thread.

#include <functional>
#include <string_view>

namespace tarnwick::shell {

// Writes one whole diagnostic line.
using LineWriter = std::function<void(std::string_view line)>;

// Writes the line to standard error as it is, in one write.
void write_diagnostic_line(std::string_view line);

}  // namespace tarnwick::shell
