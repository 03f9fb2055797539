#pragma once
// Masks path-like words of a text before it goes into a diagnostic line.

#include <string>
#include <string_view>

namespace tarnwick::transports::tmux {

// The words of the text joined by single spaces, each word whose core (the word without
// surrounding punctuation, brackets, quotes or non-printable characters) is longer than
// one character and holds a "/" having that core replaced by "<path>".
std::string without_paths(std::string_view text);

}  // namespace tarnwick::transports::tmux
