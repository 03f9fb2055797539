#pragma once
// The record of one external program run: what it wrote, how long it took and how it
// ended. A run that could not start, failed to be waited for, ran past its deadline or
// was cancelled is an outcome here, never an error.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "support/concurrency/one_shot.hpp"

namespace tarnwick::exec {

// The program ended by itself. `code` is absent when a signal ended it; `success` is
// true exactly when it exited with code 0.
struct Exited {
  std::optional<std::int32_t> code;
  bool success = false;
};

// The deadline passed or the cancel flag was set, and the program was killed and
// reaped; or the program ended but one of its output streams stayed open too long.
struct TimedOut {};

// The program did not start. `kind` is the platform's error (callers treat
// std::errc::no_such_file_or_directory as a missing executable).
struct SpawnFailed {
  std::errc kind;
};

// Waiting for the program failed; it was then killed and reaped.
struct WaitFailed {};

using BoundedOutcome = std::variant<Exited, TimedOut, SpawnFailed, WaitFailed>;

// The receiving ends of output readers that had not delivered by the grace deadline,
// standard output's first. Each one still gets the whole stream once it ends, so a
// holder can wait on it later; dropping it discards what arrives.
using AbandonedReaders = std::vector<support::OneShot<std::string>::Receiver>;

struct Bounded {
  // Raw bytes of standard output, not decoded.
  std::string stdout;
  // Standard error as valid UTF-8 (bad sequences became U+FFFD), or the spawn failure
  // text; a wait failure's text is appended.
  std::string stderr;
  AbandonedReaders abandoned;
  // From the start of the call to the end of the wait; the readers' grace period is
  // not included.
  std::chrono::nanoseconds elapsed{0};
  BoundedOutcome outcome;

  bool succeeded() const;

  // One line saying why the run failed; none when it succeeded.
  std::optional<std::string> failure_reason() const;
};

}  // namespace tarnwick::exec
