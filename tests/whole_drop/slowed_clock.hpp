#pragma once
// Time for tests that drive the back end on a busy machine. The clock's wall time is the
// real one, but its monotonic time runs `factor` times slower than the steady clock, so
// every deadline the back end measures on it lasts `factor` times as long; its runners
// (the local programs' and the SSH lanes') give every program `factor` times the
// time-out it is asked for, and the program's output readers `factor` times their grace
// period. With a factor of 1 both are the real thing. Shared by any number of threads.

#include <chrono>

#include "src/exec/command_runner.hpp"
#include "src/transports/ssh/ssh_input_runner.hpp"
#include "src/transports/ssh/ssh_runner.hpp"
#include "support/clock.hpp"

namespace tarnwick::whole_drop {

class SlowedClock final : public support::ClockPort {
 public:
  explicit SlowedClock(int factor);

  support::Iso8601Instant now() const override;
  support::MonotonicInstant monotonic_now() const override;

  // The steady-clock instant at which this clock will read `instant`, for waits on the
  // steady clock.
  support::MonotonicInstant steady_instant(support::MonotonicInstant instant) const;
  // A time-out `factor` times as long.
  std::chrono::nanoseconds stretch(std::chrono::nanoseconds timeout) const;
  // exec::run with every time-out and the readers' grace period stretched.
  exec::CommandRunner runner() const;
  // The same for the SSH lanes: the check and scan runner, and the runner of the scripts
  // that take standard input (remote panes, staging, sweeps).
  transports::ssh::SshRunner ssh_runner() const;
  transports::ssh::SshInputRunner ssh_input_runner() const;

 private:
  support::SystemClock real_;
  int factor_;
  support::MonotonicInstant origin_;
};

}  // namespace tarnwick::whole_drop
