#pragma once
// One scanned session of any kind, the form in which the registry stores a session and
// reads its facts. Local facts of every transport are held as a SessionFact.

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "core/model/sessions/ghostty_session_fact.hpp"
#include "core/model/sessions/physical_identity.hpp"
#include "core/model/sessions/remote_session_fact.hpp"
#include "core/model/sessions/session_fact.hpp"

namespace tarnwick::core {

// A tmux session: the socket it lives under and its "$N" identifier.
struct TmuxSessionRef {
  std::string_view socket_path;
  std::string_view session_id;

  bool operator==(const TmuxSessionRef&) const = default;
};

struct SessionObservation {
  std::variant<SessionFact, GhosttySessionFact, RemoteSessionFact> fact;

  bool operator==(const SessionObservation&) const = default;

  // The terminal device and process id seen (copies).
  PhysicalIdentity physical_identity() const;
  // The window name; empty for a Ghostty surface without a parent.
  std::string_view window() const;
  // The container label; "com.mitchellh.ghostty" for a Ghostty surface without a parent.
  std::string_view container() const;
  // Local facts only, and only when the tmux session id is not blank.
  std::optional<TmuxSessionRef> tmux_session() const;
};

}  // namespace tarnwick::core
