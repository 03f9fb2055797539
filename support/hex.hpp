#pragma once
// Bytes as hexadecimal text, and the test for hexadecimal digits. Pure functions, safe
// on any thread.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tarnwick::support {

// Two lower-case hexadecimal digits per byte, in order.
std::string lower_hex(std::span<const std::uint8_t> bytes);

// Whether the text is exactly `count` digits 0-9, A-F or a-f.
bool is_hex_text(std::string_view text, std::size_t count);

}  // namespace tarnwick::support
