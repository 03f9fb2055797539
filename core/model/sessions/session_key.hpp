#pragma once
// The key that names one listed session. The generation rises whenever a new session
// shows up behind an id that was already in use, so a key held from earlier is told
// apart from the new session behind the same id.

#include <cstdint>
#include <string>

#include "core/model/sessions/transport.hpp"
#include "support/json_fwd.hpp"

namespace tarnwick::core {

struct SessionKey {
  Transport transport = Transport::Tmux;
  std::string id;  // chosen by the transport; opaque to the core
  std::uint64_t generation = 0;

  bool operator==(const SessionKey&) const = default;

  // {"transport", "id", "generation"} in that order.
  support::Json to_json() const;
  // Strict: unknown keys are refused, every key is required, and the generation must be
  // a non-negative integer that fits 64 bits.
  static support::JsonResult<SessionKey> from_json(const support::Json& value,
                                                   const std::string& path = "$");
};

}  // namespace tarnwick::core
