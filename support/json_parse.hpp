#pragma once
// The strict JSON reader. Beyond plain JSON syntax it refuses a key given twice in any
// object, at any depth (unless the caller lets the last value win), and nesting deeper
// than 128 levels.
//
// Numbers keep their kind: an integer that fits u64 (or, when negative, i64) is an
// integer; anything written with a fraction or an exponent, and any integer beyond
// those ranges, is a floating-point number. So 1, 1.0, 1e2 and 18446744073709551616
// read as an unsigned integer and three floating-point numbers, and a record reader
// asking for an integer accepts only the first.

#include <string_view>

#include "support/json.hpp"
#include "support/result.hpp"

namespace tarnwick::support {

inline constexpr std::size_t kMaxJsonDepth = 128;

// What a key given twice in one object means.
enum class DuplicateKeys {
  Refuse,    // the text is refused
  LastWins,  // the key counts once, with its last value, in the place of its last occurrence
};

Result<Json, JsonError> parse_json(std::string_view text,
                                   DuplicateKeys duplicates = DuplicateKeys::Refuse);

}  // namespace tarnwick::support
