#pragma once
// Runs the capture tool once under a deadline: spawns it in a process group of its own,
// keeps it in the single-flight slot's child mutex so that quitting can take it away,
// polls it every 250 ms, and reads the first line of its standard error. Blocking: call
// it on the blocking pool.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "src/capture/capture_command.hpp"
#include "src/capture/in_flight.hpp"

namespace tarnwick::capture::supervisor {

enum class EndKind : std::uint8_t { Signalled = 0, Exited = 1, NotStarted = 2, EndedEarly = 3 };

struct SupervisedRun {
  std::optional<std::string> detail;
  EndKind end = EndKind::NotStarted;
  int exit_code = 0;  // for Exited only
  std::chrono::steady_clock::time_point ended_at;
};

inline constexpr auto kPollInterval = std::chrono::milliseconds(250);
// Standard error kept from the tool; the rest is read and discarded, so that a tool
// writing much never blocks on a full pipe.
inline constexpr std::size_t kStderrCap = 65'536;
// How long the reader may take to finish once the tool has ended: a descendant that
// keeps the pipe open must not hold the attempt.
inline constexpr auto kReaderGrace = std::chrono::milliseconds(250);

SupervisedRun supervise(InFlight& in_flight, const CaptureCommand& command,
                        std::chrono::nanoseconds deadline);

}  // namespace tarnwick::capture::supervisor
