#pragma once
// Unsigned decimal numbers as external programs print them.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tarnwick::core {

// An unsigned decimal of at most `max`: ASCII digits only, with at most one leading "+".
// Empty text, a lone "+", a sign "-" or any other character gives none.
std::optional<std::uint64_t> parse_unsigned_decimal(std::string_view text, std::uint64_t max);

}  // namespace tarnwick::core
