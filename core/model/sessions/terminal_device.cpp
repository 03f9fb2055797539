/*
 * Drops one leading "/dev/" from a device name and refuses what is then blank.
 */
#include "core/model/sessions/terminal_device.hpp"

#include "support/text.hpp"

namespace tarnwick::core {

std::optional<std::string> canonical_tty(std::string_view tty) {
  if (tty.size() >= 5 && tty.substr(0, 5) == "/dev/") tty.remove_prefix(5);
  // The repaired copy serves this test alone; the original bytes are returned.
  if (support::trim_white_space(support::to_valid_utf8(tty)).empty()) return std::nullopt;
  return std::string(tty);
}

}  // namespace tarnwick::core
