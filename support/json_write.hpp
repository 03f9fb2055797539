#pragma once
// The two JSON writers. Text that is not valid UTF-8 is written with U+FFFD in place of
// the bad bytes; writing never throws.

#include <string>

#include "support/json.hpp"

namespace tarnwick::support {

// One line, no spaces: what pages receive.
std::string to_compact_json(const Json& value);

// What files hold: two-space indent, `"key": value`, `[]` and `{}` for empty
// containers, and one final line feed.
std::string to_pretty_json(const Json& value);

}  // namespace tarnwick::support
