#include "src/transports/tmux/tmux_call.hpp"

namespace tarnwick::transports::tmux {

CallResult classify_call(const exec::Bounded& run) {
  if (run.succeeded()) return CallResult::Succeeded;
  if (std::holds_alternative<exec::TimedOut>(run.outcome) ||
      std::holds_alternative<exec::WaitFailed>(run.outcome)) {
    return CallResult::InDoubt;
  }
  return CallResult::FailedOutright;
}

std::string describe_failure(const exec::Bounded& run) {
  auto reason = run.failure_reason();
  if (!reason || reason->empty()) return "tmux reported no diagnostics";
  return *reason;
}

}  // namespace tarnwick::transports::tmux
