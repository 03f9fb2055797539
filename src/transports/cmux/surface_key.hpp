#pragma once
// Which cmux terminal surface a session key names: the text after the key's last ":".
// Keys of other transports, keys without ":" and keys ending in ":" name none, so no
// request is ever addressed with an empty or made-up surface id.
//
// Threading: a pure function.

#include <optional>
#include <string>

#include "core/model/sessions/session_key.hpp"

namespace tarnwick::transports::cmux {

std::optional<std::string> surface_id_of(const core::SessionKey& key);

}  // namespace tarnwick::transports::cmux
