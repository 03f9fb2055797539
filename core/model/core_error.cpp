/*
 * Builds the core's error values, copying the given texts so that the result does not depend on
 * the caller's buffers. The fixed errors go through stale or refused, which set the kind.
 */
#include "core/model/core_error.hpp"

#include <fmt/format.h>

#include "core/model/sessions/session_key.hpp"

namespace tarnwick::core {

CoreError refused(std::string_view message, std::string_view user_action) {
  return CoreError{CoreError::Kind::Refused, std::string(message), std::string(user_action)};
}

// The user action stays empty, so advice belongs in the sentence itself, as the unknown-session
// text shows.
CoreError CoreError::stale(std::string_view sentence) {
  return CoreError{Kind::Stale, std::string(sentence), std::string()};
}

CoreError CoreError::stale_unknown_session(const SessionKey& key) {
  return stale(fmt::format(
      "The terminal session {} is no longer available. It may have been closed — refresh the "
      "session list and try again.",
      key.id));
}

CoreError CoreError::refused_unknown_agent_designation() {
  return refused(
      "Tarnwick cannot set a session's agent to unknown, because unknown is what it reports when "
      "it could not identify the session itself.",
      "Choose Claude Code or Codex, or clear the manual designation to return this session to "
      "automatic detection.");
}

}  // namespace tarnwick::core
