#pragma once
// Broken invariants and diagnostic lines. Any thread.

#include <functional>
#include <string_view>

namespace tarnwick::support {

// Writes "tarnwick: " and the message to standard error and stops the process.
// For broken internal invariants only; every expected failure is a Result.
[[noreturn]] void fatal(std::string_view message);

// Writes "tarnwick: " and the message to standard error, as `fatal` does, and ends the
// process with `code` at once: for a run that cannot go on where it was started, which
// is no broken invariant.
[[noreturn]] void exit_with_message(int code, std::string_view message);

// Runs inside `fatal` and `exit_with_message`, after the line is written and before the
// process stops: whoever
// carries standard error further (the diagnostic log) gets a bounded moment to pass the
// line on. An empty function removes the hook.
void set_before_fatal_abort(std::function<void()> hook);

// Writes one diagnostic line to standard error: the prefix, then the text with any
// line breaks turned into spaces, then a line feed, in a single write so that lines
// from different threads never interleave.
void diag(std::string_view text, std::string_view prefix = "tarnwick: ");

}  // namespace tarnwick::support
