#pragma once
// Build markers: the lines of plain text ("TARNWICK_" name "=" value, then a NUL) that tie
// an executable to its update channel and can be read back from any copy of it without
// running it. Pure functions, safe on any thread.
//
// The program never stores a marker prefix whole as constant text: a stray prefix
// followed by another value would make the executable's own markers read as conflicting.

#include <string>
#include <string_view>

#include "src/updater/rejected.hpp"

namespace tarnwick::updater {

// "TARNWICK_" + name + "=", assembled at run time.
std::string marker_prefix(std::string_view name);

// The one value that follows `prefix` in `executable`. Every occurrence counts, even
// overlapping ones; a value is the longest run of ASCII letters, digits, "-", ".", "/",
// ":" and "_" after the prefix. Refusals: "Missing build marker value." (an occurrence
// without a value) and "Missing or conflicting build markers." (none, or two different
// values).
Verified<std::string> marker(std::string_view executable, std::string_view prefix);

}  // namespace tarnwick::updater
