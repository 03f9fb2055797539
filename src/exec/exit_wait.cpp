#include "src/exec/exit_wait.hpp"

#include <algorithm>

namespace tarnwick::exec {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

Clock::time_point wait_deadline(Clock::time_point now, std::chrono::nanoseconds timeout) {
  if (timeout <= 0ns) return now;
  if (timeout > Clock::time_point::max() - now) return Clock::time_point::max();
  return now + timeout;
}

bool cancel_raised(const std::atomic<bool>* cancel) {
  return cancel != nullptr && cancel->load(std::memory_order_acquire);
}

}  // namespace

WaitResult wait_or_cancel(ExitSource& program, std::chrono::nanoseconds timeout,
                          const std::atomic<bool>* cancel) {
  const auto deadline = wait_deadline(Clock::now(), timeout);
  if (cancel_raised(cancel)) return {WaitResult::Kind::NoExit};
  for (;;) {
    // The exit is read before the flag: a program that ended while teardown raised the
    // flag has its own outcome, not a time-out.
    if (auto reaped = program.reap_if_exited()) return *reaped;
    if (cancel_raised(cancel)) return {WaitResult::Kind::NoExit};
    auto remaining = deadline - Clock::now();
    if (remaining <= 0ns) return {WaitResult::Kind::NoExit};
    program.await_exit(std::min<std::chrono::nanoseconds>(remaining, kCancelSlice));
  }
}

}  // namespace tarnwick::exec
