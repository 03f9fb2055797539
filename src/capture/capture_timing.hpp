#pragma once
// The time from the capture tool's exit to the stored capture, logged against its
// 300 ms budget. The budget is only reported, never enforced. Any thread.

#include <chrono>
#include <string>

namespace tarnwick::capture::pipeline {

inline constexpr std::chrono::milliseconds kStoreBudget{300};

// The line for `elapsed`: whole milliseconds (truncated), "within" up to exactly the
// budget and "over" beyond it, and whether the capture was stored.
std::string timing_line(std::chrono::nanoseconds elapsed, bool stored);

// Writes that line.
void report_timing(std::chrono::nanoseconds elapsed, bool stored);

}  // namespace tarnwick::capture::pipeline
