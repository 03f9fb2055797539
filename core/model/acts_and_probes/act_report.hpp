#pragma once
// A terminal adapter's answer to one act request: what came of the act, the token and
// act kind of the request it answers, and for tmux a fact about the client that shows
// the pane.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "core/model/acts_and_probes/act_request.hpp"
#include "core/model/acts_and_probes/injection_outcome.hpp"

namespace tarnwick::core {

// Which tmux client shows the pane after a focus act.
struct TmuxFocusFact {
  struct NoAttachedClient {
    bool operator==(const NoAttachedClient&) const = default;
  };
  struct MovedClient {
    std::optional<std::string> tty;  // the device of the client moved to the pane
    bool operator==(const MovedClient&) const = default;
  };

  std::variant<NoAttachedClient, MovedClient> value;

  bool operator==(const TmuxFocusFact&) const = default;
};

struct ActReport {
  std::optional<TmuxFocusFact> tmux_focus;
  InjectionOutcome outcome;
  std::uint64_t token = 0;
  TransportActKind kind = TransportActKind::Paste;

  bool operator==(const ActReport&) const = default;

  // The report with its focus fact replaced by the given one.
  static ActReport with_tmux_focus(ActReport report, std::optional<TmuxFocusFact> fact) {
    report.tmux_focus = std::move(fact);
    return report;
  }
};

}  // namespace tarnwick::core
