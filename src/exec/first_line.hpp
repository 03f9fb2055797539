#pragma once

#include <string>
#include <string_view>

namespace tarnwick::exec {

// The first line of `text` that is not blank, with white space trimmed from both
// ends; empty when there is none. Lines end at a line feed (a carriage return before
// it belongs to the line break). `text` is valid UTF-8.
std::string first_line(std::string_view text);

}  // namespace tarnwick::exec
