#pragma once
// One pane found by an SSH scan: the pane's fact and the host it was found on.

#include <optional>
#include <string>

#include "core/model/sessions/guard_check_answer.hpp"
#include "core/model/sessions/session_fact.hpp"

namespace tarnwick::core {

struct RemoteSessionFact {
  SessionFact fact;
  std::string alias;  // the host alias the user configured
  // The host's identity as the SSH scan computed it (16 hexadecimal digits), or none
  // when it could not be determined.
  std::optional<std::string> host_identity;
  // What the host's tmux answered, when the scan asked, to the check of the conditions
  // that tie each act to the server and pane the probe saw. Tarnwick types only into a
  // pane of a host whose tmux evaluated them: elsewhere every act would be held back, or
  // nothing is known yet.
  GuardCheckAnswer guard = GuardCheckAnswer::Unanswered;

  bool operator==(const RemoteSessionFact&) const = default;
};

}  // namespace tarnwick::core
