#pragma once
// The answer of a remote script of ours that replies with text. The script prints a
// marker line first; whatever the remote login printed before it (a greeting from the
// shell's start-up files, say) is not part of the answer. Pure; any thread.

#include <optional>
#include <string_view>

namespace tarnwick::transports::ssh {

// The marker line: ASCII 29 and a line feed, which the scripts print as "\035\n".
inline constexpr std::string_view kAnswerMarker = "\x1d\n";

// What follows the last marker line of a script's standard output; none without one.
std::optional<std::string_view> framed_answer(std::string_view output);

}  // namespace tarnwick::transports::ssh
