#pragma once
// One act on a pane, as the core hands it to a terminal adapter on the act queue:
// paste a text, press Enter, or bring the pane forward. Every request names the act it
// is authorised for; an adapter performs only that act.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/model/acts_and_probes/failure_cause.hpp"  // TransportActKind
#include "core/model/sessions/session_key.hpp"

namespace tarnwick::core {

// The act a request is authorised for (TransportActKind: 0 paste, 1 Enter, 2 focus).
std::string_view display(TransportActKind kind);  // "paste", "enter", "focus"

// The work of one act.
struct PasteWork {
  std::string text;  // put into the pane as it is (tmux pastes it with "paste-buffer -p")
  bool operator==(const PasteWork&) const = default;
};
struct EnterWork {
  bool operator==(const EnterWork&) const = default;
};
struct FocusWork {
  bool operator==(const FocusWork&) const = default;
};
using ActWork = std::variant<PasteWork, EnterWork, FocusWork>;

struct ActRequest {
  // The terminal device the pane is expected to have (a session jump sets it).
  std::optional<std::string> expected_tty;
  ActWork work;
  SessionKey target;
  std::uint64_t token = 0;
  TransportActKind authorisation = TransportActKind::Paste;

  bool operator==(const ActRequest&) const = default;
};

}  // namespace tarnwick::core
