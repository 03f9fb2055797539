/*
 * Reads the text as a number and prints it again, so that different spellings of one id become
 * equal strings: " +0012 " is trimmed, loses its sign, reads as 12 and comes back as "12".
 */
#include "src/transports/terminal_app/decimal_id.hpp"

#include <charconv>
#include <cstdint>

#include "support/text.hpp"

namespace tarnwick::transports::apple_terminal {

std::optional<std::string> decimal_id(std::string_view text) {
  std::string_view digits = support::trim_white_space(text);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  // One sign is gone by now, so "++12" fails here.
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return std::to_string(value);
}

}  // namespace tarnwick::transports::apple_terminal
