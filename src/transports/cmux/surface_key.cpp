/*
 * Cuts a session key at its last colon, so a cmux key "a:b:7" gives "7" and "a:" gives nothing.
 */
#include "src/transports/cmux/surface_key.hpp"

namespace tarnwick::transports::cmux {

std::optional<std::string> surface_id_of(const core::SessionKey& key) {
  if (key.transport != core::Transport::Cmux) return std::nullopt;
  const auto colon = key.id.rfind(':');
  if (colon == std::string::npos || colon + 1 == key.id.size()) return std::nullopt;
  return key.id.substr(colon + 1);
}

}  // namespace tarnwick::transports::cmux
