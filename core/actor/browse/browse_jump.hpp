#pragma once
// Browsing the session list without a capture and jumping to a session: what the core
// keeps between the messages. A jump is one focus act on the session's pane, awaited
// with a deadline like a Drop's acts; a tmux pane shown by another terminal may need a
// second focus on that terminal. The handlers are in browse_handlers.hpp.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "core/actor/drop/transport_act.hpp"
#include "core/actor/loop/id_counter.hpp"
#include "core/actor/notices/toasts.hpp"
#include "core/model/registry/session_merge.hpp"
#include "core/model/sessions/session_key.hpp"
#include "support/clock.hpp"
#include "support/result.hpp"

namespace tarnwick::core {

// The answer to opening the list.
struct BrowseStart {
  struct Started {
    std::uint64_t number = 0;  // the list is "browse-" and this number
    bool operator==(const Started&) const = default;
  };
  // The open list is raised instead.
  struct AlreadyOpen {
    bool operator==(const AlreadyOpen&) const = default;
  };
  // The HUD keeps the Drop; the caller shows a refusal.
  struct DropInFlight {
    bool operator==(const DropInFlight&) const = default;
  };
  std::variant<Started, AlreadyOpen, DropInFlight> value;
  bool operator==(const BrowseStart&) const = default;
};

// A focus act on one session that is not the target of the Drop in flight.
struct BrowseJump {
  SessionKey key;
  // When present, the adapter focuses the session only while it shows this device.
  std::optional<std::string> expected_tty;

  BrowseJump expecting_tty(std::optional<std::string> tty) && {
    expected_tty = std::move(tty);
    return std::move(*this);
  }

  // Hands the focus act to the act queue without waiting: the token the queue took, or
  // the sentence saying why it was not handed over.
  support::Result<std::uint64_t, std::string> dispatch(ActQueue& queue, std::uint64_t token) const;
};

// How a focus act on a session is followed up: the terminal that shows a local tmux
// session is brought forward too, and a focus that cannot be confirmed is explained.
struct FocusPlan {
  SessionKey key;
  // The terminal session showing the tmux session; cleared once the plan moved there.
  std::optional<FocusHost> host;
  // The key's, or the host's once the plan moved to the host.
  Transport transport = Transport::Tmux;
  // Ghostty lists a surface without a terminal device (tmux keys without a host).
  bool ghostty_without_tty = false;
  // Shown when the focus cannot be confirmed; none: a toast is made then.
  std::optional<ToastRequest> toast;
  // The plan finishes a Drop: what it shows is that Drop's outcome.
  bool drop_outcome = false;

  bool operator==(const FocusPlan&) const = default;
};

// The one focus follow-up waiting for its act report.
struct ParkedBrowseJump {
  FocusPlan plan;
  support::MonotonicInstant deadline;
  std::uint64_t acknowledged = 0;  // the number the act queue took
  std::uint64_t token = 0;         // the act token the report must carry

  bool operator==(const ParkedBrowseJump&) const = default;
};

struct BrowseStatistics {
  std::uint64_t jump_refusals = 0;
  std::uint64_t jumps_dispatched = 0;
  std::uint64_t jumps_expired = 0;
  std::uint64_t unconfirmed_focus_toasts = 0;
};

struct BrowseBook {
  IdCounter ids{"browse id overflow: the id namespace is strictly monotonic"};
  std::optional<ParkedBrowseJump> parked;
  BrowseStatistics statistics;
};

// 1.8 s for a tmux pane (its focus budget of 1.3 s and a step's hand-over), 2.8 s
// (kFocusSpan) for every other transport.
inline constexpr std::chrono::nanoseconds kTmuxFocusSpan =
    std::chrono::seconds(1) + std::chrono::nanoseconds(800'000'000);
std::chrono::nanoseconds focus_span_for(Transport transport);

}  // namespace tarnwick::core
