#pragma once
// How an upload cycle spaces its attempts: at most `max_attempts` requests, exponential
// back-off with jitter between them, and a time budget the cycle may not plan past.
// A plain value that only holds a usable policy, copied into each cycle.

#include <chrono>
#include <cstdint>
#include <string>

#include "support/result.hpp"

namespace tarnwick::telemetry {

class RetryPolicy {
 public:
  struct Values {
    std::chrono::nanoseconds base_delay;         // the first attempt's back-off, before halving
    std::chrono::nanoseconds max_delay;          // the cap, before halving and jitter
    std::chrono::nanoseconds request_allowance;  // reserved for one more request
    std::chrono::nanoseconds budget;             // from just before the first request
    std::uint32_t multiplier = 2;
    std::uint32_t max_attempts = 3;

    bool operator==(const Values&) const = default;
  };

  // The policy of `values`, refused when the multiplier is 0: the back-off grows by it.
  static support::Result<RetryPolicy, std::string> try_from(const Values& values);
  // 1 s, 30 s, 5 s, 20 s, 2 and 3.
  static RetryPolicy production();

  std::chrono::nanoseconds base_delay() const { return values_.base_delay; }
  std::chrono::nanoseconds max_delay() const { return values_.max_delay; }
  std::chrono::nanoseconds request_allowance() const { return values_.request_allowance; }
  std::chrono::nanoseconds budget() const { return values_.budget; }
  std::uint32_t multiplier() const { return values_.multiplier; }
  std::uint32_t max_attempts() const { return values_.max_attempts; }

  // The wait after attempt `attempt` (from 1): d = min(base × multiplier^(attempt−1),
  // max), saturating; the result is d/2 + u × d/2 with u clamped to [0, 1].
  std::chrono::nanoseconds backoff_delay(std::uint32_t attempt, double jitter) const;

  bool operator==(const RetryPolicy&) const = default;

 private:
  explicit RetryPolicy(const Values& values) : values_(values) {}

  Values values_;
};

// A fresh uniform fraction in [0, 1) with 53 bits of resolution, from a generator of
// the calling thread.
double jitter_unit();

}  // namespace tarnwick::telemetry
