/*
 * Works out step time-outs by subtraction that stops at zero, so a late step falls back to the
 * floor, not a negative time.
 */
#include "src/transports/tmux/injection_budget.hpp"

#include <algorithm>

namespace tarnwick::transports::tmux {

std::chrono::nanoseconds saturating_sub(std::chrono::nanoseconds a, std::chrono::nanoseconds b) {
  return a > b ? a - b : std::chrono::nanoseconds(0);
}

std::chrono::nanoseconds InjectionBudget::step_deadline(std::chrono::nanoseconds elapsed) const {
  // With 1.2 s in total, a step starting at 1 s has nothing left after the reserve and gets 25 ms.
  return std::max(saturating_sub(saturating_sub(total, elapsed), reserve), kStepFloor);
}

}  // namespace tarnwick::transports::tmux
