/*
 * Interprets a tmux run from two sides: classify_call looks at the outcome alone, while the two
 * said_ checks search standard error for known phrases. They are independent, so a caller can
 * combine them.
 */
#include "src/transports/tmux/tmux_call.hpp"

#include <string_view>

#include "support/text.hpp"

namespace tarnwick::transports::tmux {

CallResult classify_call(const exec::Bounded& run) {
  if (run.succeeded()) return CallResult::Succeeded;
  if (std::holds_alternative<exec::TimedOut>(run.outcome) ||
      std::holds_alternative<exec::WaitFailed>(run.outcome)) {
    return CallResult::InDoubt;
  }
  // What remains includes a program that could not be started and an exit that did not count as
  // success.
  return CallResult::FailedOutright;
}

std::string describe_failure(const exec::Bounded& run) {
  auto reason = run.failure_reason();
  if (!reason || reason->empty()) return "tmux reported no diagnostics";
  return *reason;
}

bool said_buffer_gone(const exec::Bounded& run) {
  // Lowercased because the search is case-sensitive and the phrases are written in lower case.
  std::string error = support::ascii_lowercase(run.stderr);
  return error.find("no buffer") != std::string::npos ||
         error.find("unknown buffer") != std::string::npos;
}

bool said_server_gone(const exec::Bounded& run) {
  std::string error = support::ascii_lowercase(run.stderr);
  for (std::string_view said :
       {"no server running", "server exited unexpectedly", "lost server", "error connecting to"}) {
    if (error.find(said) != std::string::npos) return true;
  }
  return false;
}

}  // namespace tarnwick::transports::tmux
