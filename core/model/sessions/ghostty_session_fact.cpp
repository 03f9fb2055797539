/*
 * Derives a surface's session id from its fields and matches keys by building that id afresh.
 */
#include "core/model/sessions/ghostty_session_fact.hpp"

#include <fmt/format.h>

namespace tarnwick::core {

std::string GhosttySessionFact::canonical_id() const {
  std::string instance_part =
      instance ? fmt::format("{}-{}", instance->pid, instance->start) : std::string("unknown");
  return fmt::format("ghostty:com.mitchellh.ghostty:{}:{}", instance_part, terminal);
}

bool GhosttySessionFact::addresses(const SessionKey& key) const {
  // Without the instance test, a key holding the "unknown" id would match. The key's generation is
  // not compared.
  return instance.has_value() && key.transport == Transport::Ghostty && key.id == canonical_id();
}

}  // namespace tarnwick::core
