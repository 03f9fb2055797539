#pragma once
// The time one act on a pane may take, and how much of it each tmux step gets. Every
// ordinary step leaves the reserve untouched; the paste's buffer deletion is given at
// least the reserve, so a copy of the payload is not left on the server for want of
// time.

#include <chrono>

#include "core/model/acts_and_probes/act_budget.hpp"

namespace tarnwick::transports::tmux {

// No step gets less than this, however late it starts.
inline constexpr std::chrono::nanoseconds kStepFloor = std::chrono::milliseconds(25);

struct InjectionBudget {
  std::chrono::nanoseconds total{0};
  std::chrono::nanoseconds reserve{0};

  // The time-out of a step started `elapsed` after the act began:
  // max(total - elapsed - reserve, 25 ms), each subtraction stopping at zero.
  std::chrono::nanoseconds step_deadline(std::chrono::nanoseconds elapsed) const;
};

// Paste and Enter: 1.2 s, two ninths of it (truncated) in reserve. The totals are the
// act budgets the core's Drop deadline is made from.
inline constexpr InjectionBudget kActBudget{
    core::act_budget(core::Transport::Tmux, core::TransportActKind::Paste),
    std::chrono::nanoseconds(266'666'666)};
static_assert(kActBudget.total ==
              core::act_budget(core::Transport::Tmux, core::TransportActKind::Enter));
// Focus: 1.3 s, two ninths of it (truncated) in reserve.
inline constexpr InjectionBudget kFocusBudget{
    core::act_budget(core::Transport::Tmux, core::TransportActKind::Focus),
    std::chrono::nanoseconds(288'888'888)};

// a - b, or zero when b is larger.
std::chrono::nanoseconds saturating_sub(std::chrono::nanoseconds a, std::chrono::nanoseconds b);

}  // namespace tarnwick::transports::tmux
