#pragma once
// Quoting of one word for a POSIX shell command line, used for commands the user is
// asked to run in a terminal.

#include <string>
#include <string_view>

namespace tarnwick::core {

// The word unchanged when it is non-empty, does not begin with "=" and holds only ASCII
// letters, digits and "._@%:+=,/-"; otherwise the word in single quotes, each single
// quote written as '\''. The empty word gives ''.
std::string shell_word(std::string_view word);

}  // namespace tarnwick::core
