/*
 * Writes bytes as digits from a lookup table and tests digits by explicit ranges, so the locale
 * plays no part.
 */
#include "support/hex.hpp"

#include <algorithm>

namespace tarnwick::support {

std::string lower_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (std::uint8_t byte : bytes) {
    // The high half goes first: 0xA0 gives `a`, then `0`.
    text.push_back(kHexDigits[byte >> 4]);
    text.push_back(kHexDigits[byte & 0xF]);
  }
  return text;
}

bool is_hex_text(std::string_view text, std::size_t count) {
  return text.size() == count && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

}  // namespace tarnwick::support
