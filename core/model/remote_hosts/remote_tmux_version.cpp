/*
 * Reads the major and minor number from a tmux version text and compares them as whole numbers, so
 * 3.10 ranks above 3.7; text of another shape gives false.
 */
#include "core/model/remote_hosts/remote_tmux_version.hpp"

#include <limits>

#include "core/model/unsigned_decimal.hpp"

namespace tarnwick::core {

std::optional<std::pair<std::uint32_t, std::string_view>> leading_number(std::string_view text) {
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  if (digits == 0) return std::nullopt;
  auto number =
      parse_unsigned_decimal(text.substr(0, digits), std::numeric_limits<std::uint32_t>::max());
  if (!number) return std::nullopt;
  return std::pair{static_cast<std::uint32_t>(*number), text.substr(digits)};
}

bool remote_tmux_reports_bracket_flag(std::string_view version) {
  if (version.starts_with("next-")) version.remove_prefix(5);
  auto major = leading_number(version);
  // A major number alone, such as "4", is not enough.
  if (!major || !major->second.starts_with('.')) return false;
  // Text after the minor number is ignored: "3.7a" gives 7 and leaves "a".
  auto minor = leading_number(major->second.substr(1));
  if (!minor) return false;
  return major->first > 3 || (major->first == 3 && minor->first >= 7);
}

}  // namespace tarnwick::core
