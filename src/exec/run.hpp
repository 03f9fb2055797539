#pragma once
// Runs one external program to completion under one deadline. Every external program
// of the system starts here: no shell, each argument passed to the program unchanged.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <concepts>
#include <functional>
#include <initializer_list>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <vector>

#include "src/exec/bounded.hpp"
#include "support/result.hpp"
#include "support/unique_fd.hpp"

namespace tarnwick::exec {

// The arguments of one run, in order. Built from any sequence of texts: a braced list,
// a vector, an array or a span.
class Arguments {
 public:
  Arguments(std::initializer_list<std::string_view> items) : items_(items.begin(), items.end()) {}
  template <std::ranges::input_range R>
  requires std::convertible_to<std::ranges::range_reference_t<R>, std::string_view> Arguments(
      const R& items) {
    for (auto&& item : items) items_.emplace_back(std::string_view(item));
  }

  const std::vector<std::string>& items() const { return items_; }

 private:
  std::vector<std::string> items_;
};

// How long the output readers of a run may take, together, once its wait is over.
inline constexpr std::chrono::nanoseconds kReaderGrace = std::chrono::milliseconds(250);

// Starts `program` (a path, or a name looked up on PATH) with `args` and waits for it.
//
// - `stdin`: absent, the program reads the null device; present (even empty), a
//   writer thread feeds it exactly these bytes through a pipe, then closes the pipe.
// - `timeout`: how long to wait for the exit, counted once the program has started.
//   When it passes, or `cancel` (which may be null) is set, the program is killed
//   (only the program, not its process group) and reaped.
// - Standard output and standard error are read whole by one thread each. Once the
//   wait is over the readers get one grace period between them, `reader_grace`
//   (kReaderGrace unless a runner on a slowed clock stretches it with the time-out); a
//   reader still busy then (a descendant kept the stream open) is handed back in
//   `abandoned` and turns the outcome into TimedOut.
//
// The child's environment is this process's, without LC_ALL and with LC_CTYPE set to
// "C.UTF-8"; it inherits no descriptor but its three standard streams. When a reader or
// the writer cannot be started (the system has no thread left), the program is killed
// and reaped and the run ends as SpawnFailed, its text saying why. Blocking: call it from
// the blocking pool or a dedicated thread.
Bounded run(std::string_view program, const Arguments& args, std::optional<std::string_view> stdin,
            std::chrono::nanoseconds timeout, const std::atomic<bool>* cancel = nullptr,
            std::chrono::nanoseconds reader_grace = kReaderGrace);

// How run() starts its reader and writer threads: by default a detached std::thread. A
// test puts in a starter that throws std::system_error to stand for a system that cannot
// start one; null puts the default back. Process-wide.
using ThreadStarter = void (*)(std::function<void()> body);
void replace_thread_starter(ThreadStarter starter);

// Starts `program` with its standard input, output and error on the null device and
// waits for its exit under the deadline (then it is killed). For a program that hands
// work to a long-lived one (xdg-open starting a browser): what that one starts holds
// none of our pipes, so nothing waits on it. `stdout` and `stderr` stay empty, except
// for a spawn or wait failure's text. Blocking, like run().
Bounded run_without_output(std::string_view program, const Arguments& args,
                           std::chrono::nanoseconds timeout);

// A program started for a caller that supervises it itself (the capture tool, which the
// quit path must be able to take away at any moment): the process id, which is also the
// id of the program's own process group, its process descriptor (invalid when the
// kernel offers none) and the read end of its standard error.
struct SupervisedChild {
  pid_t pid = -1;
  support::UniqueFd pidfd;
  support::UniqueFd stderr_fd;
};

// Starts `program` the way run() does (argument vector, environment, signal defaults,
// no inherited descriptors), with standard input and output on the null device,
// standard error through a pipe, and in a process group of its own. The caller waits
// for it and reaps it. The error is an errno value.
support::Result<SupervisedChild, int> spawn_in_own_group(std::string_view program,
                                                         const Arguments& args);

}  // namespace tarnwick::exec
