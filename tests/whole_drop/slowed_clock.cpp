/*
 * Scales time in two directions around one origin, the steady instant at which the clock was
 * built: readings are divided by the factor, while instants to wait for and time-outs are
 * multiplied by it. The three runners differ only in signature and meet in one helper that calls
 * exec::run.
 */
#include "tests/whole_drop/slowed_clock.hpp"

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/exec/run.hpp"

namespace tarnwick::whole_drop {

// The origin is read from real_, which works because real_ is declared, and so constructed, before
// origin_.
SlowedClock::SlowedClock(int factor) : factor_(factor), origin_(real_.monotonic_now()) {}

support::Iso8601Instant SlowedClock::now() const { return real_.now(); }

support::MonotonicInstant SlowedClock::monotonic_now() const {
  // With a factor of 10, 50 ms after the origin reads as 5 ms.
  return origin_ + (real_.monotonic_now() - origin_) / factor_;
}

support::MonotonicInstant SlowedClock::steady_instant(support::MonotonicInstant instant) const {
  // The inverse of monotonic_now: 5 ms after the origin on this clock becomes 50 ms on the steady
  // clock.
  return origin_ + (instant - origin_) * factor_;
}

std::chrono::nanoseconds SlowedClock::stretch(std::chrono::nanoseconds timeout) const {
  return timeout * factor_;
}

namespace {

exec::Bounded run_stretched(int factor, std::string_view program,
                            const std::vector<std::string>& args,
                            std::optional<std::string_view> input, std::chrono::nanoseconds timeout,
                            const std::atomic<bool>* cancel) {
  return exec::run(program, args, input, timeout * factor, cancel, exec::kReaderGrace * factor);
}

}  // namespace

exec::CommandRunner SlowedClock::runner() const {
  // The factor is captured by value, so the runner holds no reference to this clock and may
  // outlive it.
  return
      [factor = factor_](const std::string& program, const std::vector<std::string>& args,
                         std::optional<std::string_view> input, std::chrono::nanoseconds timeout) {
        return run_stretched(factor, program, args, input, timeout, nullptr);
      };
}

transports::ssh::SshRunner SlowedClock::ssh_runner() const {
  return [factor = factor_](const std::string& program, const std::vector<std::string>& args,
                            std::chrono::nanoseconds timeout, const std::atomic<bool>* cancel) {
    return run_stretched(factor, program, args, std::nullopt, timeout, cancel);
  };
}

transports::ssh::SshInputRunner SlowedClock::ssh_input_runner() const {
  return [factor = factor_](const std::vector<std::string>& args, std::string_view input,
                            std::chrono::nanoseconds timeout, const std::atomic<bool>* cancel) {
    return run_stretched(factor, transports::ssh::kSshProgram, args, input, timeout, cancel);
  };
}

}  // namespace tarnwick::whole_drop
