#pragma once
// Bringing a session forward outside the Drop's own acts: a focus act on one session
// (`BrowseJump`), and the follow-up a focus keeps until its report arrives
// (`FocusPlan`, parked with its deadline and token as `ParkedBrowseJump`). After a local
// tmux pane was focused, the plan moves on to the terminal tab whose tmux client shows
// the pane.

#include <cstdint>
#include <optional>
#include <string>

#include "core/actor/toasts.hpp"
#include "core/actor/transport_act.hpp"
#include "core/model/session_key.hpp"
#include "core/model/session_merge.hpp"
#include "support/clock.hpp"
#include "support/result.hpp"

namespace tarnwick::core {

// A focus act on one session.
struct BrowseJump {
  SessionKey key;
  // When present, the adapter focuses the session only while it still shows this device.
  std::optional<std::string> expected_tty;

  bool operator==(const BrowseJump&) const = default;

  // Hands the focus act to the act queue without waiting. Answers the request id when the
  // queue took it under that id, else the sentence that says why not.
  support::Result<std::uint64_t, std::string> dispatch(ActQueue& queue,
                                                       std::uint64_t request_id) const;
};

// What to bring forward, and what to tell the user when the focus cannot be confirmed.
struct FocusPlan {
  SessionKey key;
  std::optional<FocusHost> host;          // the terminal session showing a local tmux pane
  Transport transport = Transport::Tmux;  // the key's, or the host's once the plan jumped
  bool ghostty_surface_without_tty = false;
  std::optional<ToastRequest> toast;

  bool operator==(const FocusPlan&) const = default;
};

// A focus follow-up waiting for its report.
struct ParkedBrowseJump {
  FocusPlan plan;
  support::MonotonicInstant deadline;
  std::uint64_t token = 0;

  bool operator==(const ParkedBrowseJump&) const = default;
};

}  // namespace tarnwick::core
