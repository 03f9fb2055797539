/*
 * Words the time a capture took to reach the store as one log line and hands it to the diagnostic
 * log.
 */
#include "src/capture/capture_timing.hpp"

#include <fmt/format.h>

#include "support/fatal.hpp"

namespace tarnwick::capture::pipeline {

std::string timing_line(std::chrono::nanoseconds elapsed, bool stored) {
  // For display only; the budget check uses the untruncated `elapsed`.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  return fmt::format(
      "the capture store returned {} ms after the capture tool exited ({} the 300 ms "
      "sub-budget, capture {})",
      ms, elapsed <= kStoreBudget ? "within" : "over", stored ? "stored" : "not stored");
}

void report_timing(std::chrono::nanoseconds elapsed, bool stored) {
  support::diag(timing_line(elapsed, stored));
}

}  // namespace tarnwick::capture::pipeline
