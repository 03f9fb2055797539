/*
 * Starts the tool, gives its standard error to a reader thread and its process to the in-flight
 * slot, then polls the slot until the tool ends, the deadline passes, the query fails or the child
 * is gone from the slot. The loop only records why it stopped; the switch after it ends a tool
 * that may still run and fills in the result. A usable line of standard error then replaces the
 * detail text, except when quitting.
 */
#include "src/capture/supervisor.hpp"

#include <fmt/format.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "src/capture/stderr_reason.hpp"
#include "src/exec/run.hpp"
#include "support/clock.hpp"
#include "support/concurrency/blocking_pool.hpp"
#include "support/concurrency/one_shot.hpp"
#include "support/fatal.hpp"
#include "support/text.hpp"

namespace tarnwick::capture::supervisor {
namespace {

using Clock = std::chrono::steady_clock;
using StderrChannel = support::OneShot<std::string>;

// Drains standard error from the start, keeping the first bytes up to the cap.
StderrChannel::Receiver read_stderr(support::UniqueFd stream) {
  auto [sender, receiver] = StderrChannel::make();
  auto body = [stream = std::move(stream), sender = std::move(sender)]() mutable {
    support::set_current_thread_name("tarnwick-capture-stderr");
    std::string kept;
    char buffer[16 * 1024];
    for (;;) {
      ssize_t count = read(stream.get(), buffer, sizeof buffer);
      if (count > 0) {
        // Once kept holds kStderrCap bytes, room is 0 and nothing more is appended, but the loop
        // goes on emptying the pipe.
        std::size_t room = kStderrCap - kept.size();
        kept.append(buffer, std::min(room, static_cast<std::size_t>(count)));
      } else if (count == 0 || errno != EINTR) {
        // End of file and any error but EINTR both end the loop; what was kept so far is still
        // sent.
        break;
      }
    }
    stream.reset();
    sender.send(std::move(kept));
  };
  try {
    // Detached, since a join could wait as long as a descendant holds the pipe open. The thread
    // owns the stream and the sender, so it may outlive this call.
    std::thread(std::move(body)).detach();
  } catch (const std::system_error& error) {
    support::fatal(
        fmt::format("the capture supervisor could not start a thread: {}", error.what()));
  }
  return std::move(receiver);
}

enum class Stop { Exited, Deadline, WaitFailed, Quitting };

}  // namespace

SupervisedRun supervise(InFlight& in_flight, const CaptureCommand& command,
                        std::chrono::nanoseconds deadline) {
  SupervisedRun run;
  if (command.unavailable) {
    run.detail = fmt::format("the capture process could not be started: {}", *command.unavailable);
    run.ended_at = Clock::now();
    return run;
  }
  auto spawned = exec::spawn_in_own_group(command.program, exec::Arguments(command.args));
  if (!spawned) {
    run.detail = fmt::format("the capture process could not be started: {}",
                             std::system_category().message(spawned.error()));
    run.ended_at = Clock::now();
    return run;
  }
  // Reading starts before the first poll: a tool that filled the pipe would otherwise block on its
  // write and run into the deadline.
  StderrChannel::Receiver stderr_reader = read_stderr(std::move(spawned->stderr_fd));
  in_flight.store_child(CaptureChild(spawned->pid, std::move(spawned->pidfd)));

  const auto until = support::later_by(Clock::now(), deadline);
  Stop stop;
  int status = 0;
  int wait_error = 0;
  for (;;) {
    std::optional<CaptureChild::State> state = in_flight.poll_child();
    // An empty answer is taken to mean that quitting has removed the child.
    if (!state) {
      stop = Stop::Quitting;
      break;
    }
    if (auto* failed = std::get_if<CaptureChild::QueryFailed>(&*state)) {
      stop = Stop::WaitFailed;
      wait_error = failed->error;
      break;
    }
    if (auto* ended = std::get_if<CaptureChild::Ended>(&*state)) {
      stop = Stop::Exited;
      status = ended->status;
      break;
    }
    // Checked after the state, so a tool found ended counts as Exited even when the deadline has
    // just passed.
    if (Clock::now() >= until) {
      stop = Stop::Deadline;
      break;
    }
    std::this_thread::sleep_for(kPollInterval);
  }
  // Taken before the wait for the reader, so that the grace does not count towards the run.
  run.ended_at = Clock::now();
  std::optional<CaptureChild> child = in_flight.take_child();

  switch (stop) {
    case Stop::Quitting:
      run.detail = "the capture process was ended because Tarnwick is quitting";
      run.end = EndKind::EndedEarly;
      return run;  // the quit path has the tool; nothing is read
    case Stop::Exited:
      if (WIFEXITED(status)) {
        run.end = EndKind::Exited;
        run.exit_code = WEXITSTATUS(status);
      } else {
        run.end = EndKind::Signalled;
      }
      break;
    case Stop::Deadline:
      // The slot may have been emptied between the last poll and take_child; then there is nothing
      // to kill here.
      if (child) child->kill_and_reap();
      run.detail = fmt::format("the capture process did not finish within {} seconds and was ended",
                               std::chrono::duration_cast<std::chrono::seconds>(deadline).count());
      run.end = EndKind::EndedEarly;
      break;
    case Stop::WaitFailed:
      if (child) child->kill_and_reap();
      run.detail = fmt::format("the capture process could not be waited on: {}",
                               std::system_category().message(wait_error));
      run.end = EndKind::EndedEarly;
      break;
  }

  // The tool has ended: its standard error is whatever the reader holds by the grace.
  auto received = stderr_reader.wait_until(Clock::now() + kReaderGrace);
  // Late or invalid text leaves the detail as the switch set it, which is empty for a tool that
  // exited or was signalled.
  if (received.status == StderrChannel::Status::Answered &&
      support::is_valid_utf8(*received.value)) {
    if (auto line = stderr_reason(*received.value)) run.detail = std::move(line);
  }
  return run;
}

}  // namespace tarnwick::capture::supervisor
