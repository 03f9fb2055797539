#pragma once
// The iTerm2 session a key names. An iTerm2 key's id is "iterm2:", the container, ":"
// and the session's unique id (its GUID); the act and probe programs address a session
// only by that GUID, so a key that does not carry one is never sent to iTerm2.
//
// Threading: a pure function.

#include <optional>
#include <string>

#include "core/model/sessions/session_key.hpp"

namespace tarnwick::transports::iterm2 {

// Everything after the first ":" that follows "iterm2:", when the key is an iTerm2 key
// and that text is not empty; none otherwise.
std::optional<std::string> guid_of(const core::SessionKey& key);

}  // namespace tarnwick::transports::iterm2
