#pragma once
// The wait of one run: for the program's exit until the deadline, reading the cancel
// flag again at least every 20 ms. The program is reached through ExitSource, so the
// order in which the exit and the flag are read can be shown without a real program.
// Blocking; called by the thread that started the program.

#include <atomic>
#include <chrono>
#include <optional>

namespace tarnwick::exec {

struct WaitResult {
  enum class Kind { Exited, NoExit, Failed };
  Kind kind;
  int status = 0;  // the wait status, for Exited
  int error = 0;   // errno, for Failed
};

// The program being waited for.
class ExitSource {
 public:
  virtual ~ExitSource() = default;
  // Whether the program has exited (or the look failed), without waiting.
  virtual std::optional<WaitResult> reap_if_exited() = 0;
  // Sleeps until the program exits or `slice` has passed, whichever comes first.
  virtual void await_exit(std::chrono::nanoseconds slice) = 0;
};

// The cancel flag is read again at least this often.
inline constexpr std::chrono::nanoseconds kCancelSlice = std::chrono::milliseconds(20);

// Exited or Failed as soon as the program's exit (or a failed look) is seen; NoExit when
// `cancel` (which may be null) is set when the wait begins or after a slice in which the
// program did not exit, or when `timeout` has passed. An exit seen in the same slice in
// which the flag was raised counts as the exit.
WaitResult wait_or_cancel(ExitSource& program, std::chrono::nanoseconds timeout,
                          const std::atomic<bool>* cancel);

}  // namespace tarnwick::exec
