/*
 * Cuts the GUID out of an iTerm2 key's id by position, giving none for other shapes.
 */
#include "src/transports/iterm2/session_guid.hpp"

#include <string_view>

namespace tarnwick::transports::iterm2 {

std::optional<std::string> guid_of(const core::SessionKey& key) {
  constexpr std::string_view kPrefix = "iterm2:";
  if (key.transport != core::Transport::Iterm2) return std::nullopt;
  const std::string_view id = key.id;
  if (!id.starts_with(kPrefix)) return std::nullopt;
  // "iterm2:w0:AB" is searched from 7, splits at 9 and gives "AB"; later colons stay.
  const std::size_t colon = id.find(':', kPrefix.size());
  if (colon == std::string_view::npos || colon + 1 == id.size()) return std::nullopt;
  return std::string(id.substr(colon + 1));
}

}  // namespace tarnwick::transports::iterm2
