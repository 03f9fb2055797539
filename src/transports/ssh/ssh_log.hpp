#pragma once
// Diagnostic lines of the SSH layer: one line each on standard error.

#include <string_view>

namespace tarnwick::transports::ssh {

inline constexpr std::string_view kSshLogPrefix = "tarnwick/ssh: ";

void ssh_log(std::string_view text);

}  // namespace tarnwick::transports::ssh
