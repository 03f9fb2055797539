#include "tests/whole_drop/slowed_clock.hpp"

#include "src/exec/run.hpp"

namespace tarnwick::whole_drop {

SlowedClock::SlowedClock(int factor) : factor_(factor), origin_(real_.monotonic_now()) {}

support::Iso8601Instant SlowedClock::now() const { return real_.now(); }

support::MonotonicInstant SlowedClock::monotonic_now() const {
  return origin_ + (real_.monotonic_now() - origin_) / factor_;
}

support::MonotonicInstant SlowedClock::steady_instant(support::MonotonicInstant instant) const {
  return origin_ + (instant - origin_) * factor_;
}

std::chrono::nanoseconds SlowedClock::stretch(std::chrono::nanoseconds timeout) const {
  return timeout * factor_;
}

exec::CommandRunner SlowedClock::runner() const {
  return
      [factor = factor_](const std::string& program, const std::vector<std::string>& args,
                         std::optional<std::string_view> input, std::chrono::nanoseconds timeout) {
        return exec::run(program, args, input, timeout * factor, nullptr,
                         exec::kReaderGrace * factor);
      };
}

}  // namespace tarnwick::whole_drop
