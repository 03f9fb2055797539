#pragma once
// Why the Drop in flight failed, as the core keeps it once the Drop is parked as failed.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "core/model/acts_and_probes/injection_outcome.hpp"

namespace tarnwick::core {

// The acts the core sends to a pane, by their ordinal.
enum class TransportActKind { Paste, Enter, Focus };

// What a failed binding check was about.
enum class MisboundBinding { Confirmation, SendAuthorisation, ActReport };

struct FailureCause {
  // A validation point refused before an act.
  struct Blocked {
    std::string message;     // the block reason's sentence
    std::string remedy;      // its suggested action
    std::uint8_t point = 0;  // the validation point, 0 to 2
    bool operator==(const Blocked&) const = default;
  };
  // The adapter reported an act that was not performed.
  struct ActFailed {
    TransportActKind act = TransportActKind::Paste;
    InjectionOutcome outcome;
    bool operator==(const ActFailed&) const = default;
  };
  // The act could not be handed to the adapter.
  struct Undispatched {
    TransportActKind act = TransportActKind::Paste;
    std::string message;
    bool operator==(const Undispatched&) const = default;
  };
  // A confirmation, send authorisation or act report did not belong to this Drop.
  struct Misbound {
    MisboundBinding what = MisboundBinding::Confirmation;
    std::optional<std::uint8_t> point;  // 1 or 2 for a confirmation or an authorisation
    bool operator==(const Misbound&) const = default;
  };

  std::variant<Blocked, ActFailed, Undispatched, Misbound> value;

  bool operator==(const FailureCause&) const = default;
};

}  // namespace tarnwick::core
