#pragma once
// One pane found by an SSH scan: the pane's fact and the host it was found on.

#include <optional>
#include <string>

#include "core/model/sessions/session_fact.hpp"

namespace tarnwick::core {

struct RemoteSessionFact {
  SessionFact fact;
  std::string alias;  // the host alias the user configured
  // The host's identity as the SSH scan computed it (16 hexadecimal digits), or none
  // when it could not be determined.
  std::optional<std::string> host_identity;
  // Whether the host's tmux evaluated, when the scan tried them, the conditions that tie
  // each act to the server and pane the probe saw. Tarnwick types into no pane on a host
  // whose tmux did not, since every act there would be held back.
  bool evaluates_guard = false;

  bool operator==(const RemoteSessionFact&) const = default;
};

}  // namespace tarnwick::core
