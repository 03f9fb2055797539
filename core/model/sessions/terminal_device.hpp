#pragma once
// Terminal devices are compared in one canonical form: without a leading "/dev/", so
// "/dev/pts/3" and "pts/3" name the same device.

#include <optional>
#include <string>
#include <string_view>

namespace tarnwick::core {

// Removes a leading "/dev/"; none when what remains is empty or white space only. The
// rest is kept as it is (not trimmed).
std::optional<std::string> canonical_tty(std::string_view tty);

}  // namespace tarnwick::core
