#include "src/exec/run.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "src/exec/exit_wait.hpp"
#include "support/concurrency/blocking_pool.hpp"
#include "support/result.hpp"
#include "support/text.hpp"
#include "support/unique_fd.hpp"
#include "support/write_all.hpp"

extern char** environ;

namespace tarnwick::exec {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using Channel = support::OneShot<std::string>;
using support::UniqueFd;

// Without a process descriptor to wait on, the exit is polled this often.
constexpr auto kExitPollSlice = 2ms;

struct Child {
  pid_t pid = -1;
  UniqueFd pidfd;  // invalid when the kernel offers none; the wait then polls
  UniqueFd stdin_fd;
  UniqueFd stdout_fd;
  UniqueFd stderr_fd;
};

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

// Writing to a pipe whose reader has gone must fail with EPIPE, not end the process.
void ignore_sigpipe() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
  });
}

// Close-on-exec on both ends, so that a program started by a concurrent run does not
// inherit them (it would hold the write end open and the readers would never finish).
support::Result<Pipe, int> make_pipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return support::unexpected(errno);
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// This process's environment, without LC_ALL and with LC_CTYPE set to a UTF-8 locale
// that exists on Linux.
std::vector<std::string> child_environment() {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    if (text.starts_with("LC_ALL=") || text.starts_with("LC_CTYPE=")) continue;
    entries.emplace_back(text);
  }
  entries.emplace_back("LC_CTYPE=C.UTF-8");
  return entries;
}

std::vector<char*> null_terminated(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
};

// How the program's standard streams are connected.
enum class Streams {
  Piped,           // input from the null device, output and errors through pipes
  PipedWithInput,  // all three through pipes
  Null,            // all three on the null device: the program holds none of our pipes
  ErrorsOnly,      // input and output on the null device, errors through a pipe
};

// Starts the program with its pipes. The error is an errno value.
support::Result<Child, int> spawn(std::string_view program, const Arguments& args, Streams streams,
                                  bool own_group = false) {
  const bool with_input = streams == Streams::PipedWithInput;
  const bool with_output = streams == Streams::Piped || streams == Streams::PipedWithInput;
  const bool with_errors = streams != Streams::Null;
  // An argument cannot carry a NUL byte; cutting it short there would run the program
  // with an argument other than the one given.
  std::vector<std::string> argv{std::string(program)};
  argv.insert(argv.end(), args.items().begin(), args.items().end());
  for (const auto& text : argv) {
    if (text.find('\0') != std::string::npos) return support::unexpected(EINVAL);
  }

  Pipe input;
  if (with_input) {
    TW_ASSIGN_OR_RETURN(input, make_pipe());
  }
  Pipe output;
  Pipe errors;
  if (with_output) {
    TW_ASSIGN_OR_RETURN(output, make_pipe());
  }
  if (with_errors) {
    TW_ASSIGN_OR_RETURN(errors, make_pipe());
  }

  SpawnSetup setup;
  if (with_input) {
    posix_spawn_file_actions_adddup2(&setup.actions, input.read.get(), STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (with_output) {
    posix_spawn_file_actions_adddup2(&setup.actions, output.write.get(), STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (with_errors) {
    posix_spawn_file_actions_adddup2(&setup.actions, errors.write.get(), STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  // Nothing else of this process reaches the program: not the sockets of the window
  // shell, not another run's pipes. A long-lived descendant (an ssh master, a browser
  // opened for a URL) would otherwise keep them open.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  // The program starts with the default SIGPIPE action (this process ignores it) and
  // with no signal blocked, whatever the calling thread blocks.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&setup.attributes, &defaults);
  sigset_t unblocked;
  sigemptyset(&unblocked);
  posix_spawnattr_setsigmask(&setup.attributes, &unblocked);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (own_group) {
    // A group of its own, led by the program, so that one signal to the group also
    // reaches whatever the program started.
    posix_spawnattr_setpgroup(&setup.attributes, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&setup.attributes, flags);

  std::vector<std::string> environment = child_environment();
  std::vector<char*> argv_pointers = null_terminated(argv);
  std::vector<char*> environment_pointers = null_terminated(environment);
  Child child;
  // posix_spawnp looks a name without a slash up on PATH and takes a path as it is.
  int error = posix_spawnp(&child.pid, argv[0].c_str(), &setup.actions, &setup.attributes,
                           argv_pointers.data(), environment_pointers.data());
  if (error != 0) return support::unexpected(error);

  child.pidfd = UniqueFd(static_cast<int>(syscall(SYS_pidfd_open, child.pid, 0)));
  child.stdin_fd = std::move(input.write);
  child.stdout_fd = std::move(output.read);
  child.stderr_fd = std::move(errors.read);
  // The child's ends close here as `input`, `output` and `errors` go out of scope, so
  // the readers see end of file once the program (and whatever inherited them) is done.
  return child;
}

// Kills the program and waits until it is reaped; errors are ignored. The signal goes
// through the process descriptor when there is one: after a failed wait the number may
// already belong to another process.
void kill_and_reap(const Child& child) {
  if (child.pidfd.valid()) {
    syscall(SYS_pidfd_send_signal, child.pidfd.get(), SIGKILL, nullptr, 0);
  } else {
    kill(child.pid, SIGKILL);
  }
  int status;
  while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
}

std::atomic<ThreadStarter> thread_starter{nullptr};

// Starts a detached thread; the error says why the system could not start one.
support::Result<void, std::system_error> start_thread(std::function<void()> body) {
  try {
    if (ThreadStarter starter = thread_starter.load()) {
      starter(std::move(body));
    } else {
      std::thread(std::move(body)).detach();
    }
  } catch (const std::system_error& error) {
    return support::unexpected(error);
  }
  return {};
}

// Reads until end of file. A read error ends the reading too; what was read counts.
std::string read_to_end(int fd) {
  std::string bytes;
  char buffer[64 * 1024];
  for (;;) {
    ssize_t count = read(fd, buffer, sizeof buffer);
    if (count > 0) {
      bytes.append(buffer, static_cast<std::size_t>(count));
    } else if (count == 0 || errno != EINTR) {
      return bytes;
    }
  }
}

// The reader of one output stream: sends the whole stream as its one message once the
// stream ends. A failed send (nobody is waiting any more) is ignored.
support::Result<Channel::Receiver, std::system_error> drain_bytes(UniqueFd stream,
                                                                  const char* thread_name) {
  auto [sender, receiver] = Channel::make();
  auto body = [stream = std::make_shared<UniqueFd>(std::move(stream)),
               sender = std::make_shared<Channel::Sender>(std::move(sender)), thread_name] {
    support::set_current_thread_name(thread_name);
    std::string bytes = read_to_end(stream->get());
    stream->reset();
    sender->send(std::move(bytes));
  };
  TW_RETURN_IF_ERROR(start_thread(std::move(body)));
  return std::move(receiver);
}

// The writer of standard input: writes the bytes, then closes the pipe so the program
// sees end of file.
support::Result<void, std::system_error> feed(UniqueFd stream, std::string bytes) {
  return start_thread(
      [stream = std::make_shared<UniqueFd>(std::move(stream)), bytes = std::move(bytes)] {
        support::set_current_thread_name("tarnwick-stdin");
        // A program that exits without reading its input ends the write; that is no fault.
        (void)support::write_all(stream->get(), bytes);
      });
}

// A run whose reader or writer thread could not be started: the program is killed and
// reaped (a reader already started then sees its stream end), and the caller is told
// that the program could not be run, as for a program that did not start.
Bounded not_run(const Child& child, std::string_view program, Clock::time_point start,
                const std::system_error& error) {
  kill_and_reap(child);
  Bounded failed;
  failed.stderr = fmt::format("failed to spawn {}: could not start a thread for its streams: {}",
                              program, error.code().message());
  failed.elapsed = Clock::now() - start;
  const bool generic = error.code().category() == std::generic_category() ||
                       error.code().category() == std::system_category();
  failed.outcome = SpawnFailed{generic ? static_cast<std::errc>(error.code().value())
                                       : std::errc::resource_unavailable_try_again};
  return failed;
}

// The running program as the wait sees it: reaped without waiting, awaited through its
// process descriptor, or polled when the kernel offers none.
class ChildExit final : public ExitSource {
 public:
  explicit ChildExit(const Child& child) : child_(child) {}

  std::optional<WaitResult> reap_if_exited() override {
    int status = 0;
    pid_t reaped = waitpid(child_.pid, &status, WNOHANG);
    if (reaped == child_.pid) return WaitResult{WaitResult::Kind::Exited, status};
    if (reaped < 0 && errno != EINTR) return WaitResult{WaitResult::Kind::Failed, 0, errno};
    return std::nullopt;
  }

  void await_exit(std::chrono::nanoseconds slice) override {
    if (!child_.pidfd.valid()) {
      std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(slice, kExitPollSlice));
      return;
    }
    pollfd descriptor{child_.pidfd.get(), POLLIN, 0};
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(slice);
    timespec limit{static_cast<time_t>(seconds.count()),
                   static_cast<long>((slice - seconds).count())};
    ppoll(&descriptor, 1, &limit, nullptr);  // an interruption just ends the slice early
  }

 private:
  const Child& child_;
};

// Takes one reader's bytes if they arrive by the grace deadline; otherwise hands the
// reader to `abandoned` and counts its bytes as empty.
std::string collect(Channel::Receiver reader, Clock::time_point grace_deadline,
                    AbandonedReaders& abandoned) {
  auto received = reader.wait_until(grace_deadline);
  switch (received.status) {
    case Channel::Status::Answered:
      return std::move(*received.value);
    case Channel::Status::NoAnswer:
      return {};
    case Channel::Status::TimedOut:
      abandoned.push_back(std::move(reader));
      return {};
  }
  return {};
}

Exited exited_from(int status) {
  if (WIFEXITED(status)) return Exited{WEXITSTATUS(status), status == 0};
  return Exited{std::nullopt, false};
}

}  // namespace

Bounded run(std::string_view program, const Arguments& args, std::optional<std::string_view> stdin,
            std::chrono::nanoseconds timeout, const std::atomic<bool>* cancel,
            std::chrono::nanoseconds reader_grace) {
  ignore_sigpipe();
  const auto start = Clock::now();

  auto spawned = spawn(program, args, stdin ? Streams::PipedWithInput : Streams::Piped);
  if (!spawned) {
    Bounded failed;
    failed.stderr = fmt::format("failed to spawn {}: {}", program,
                                std::system_category().message(spawned.error()));
    failed.elapsed = Clock::now() - start;
    failed.outcome = SpawnFailed{static_cast<std::errc>(spawned.error())};
    return failed;
  }
  Child& child = *spawned;

  auto stdout_reader = drain_bytes(std::move(child.stdout_fd), "tarnwick-stdout");
  if (!stdout_reader) return not_run(child, program, start, stdout_reader.error());
  auto stderr_reader = drain_bytes(std::move(child.stderr_fd), "tarnwick-stderr");
  if (!stderr_reader) return not_run(child, program, start, stderr_reader.error());
  if (stdin) {
    auto fed = feed(std::move(child.stdin_fd), std::string(*stdin));
    if (!fed) return not_run(child, program, start, fed.error());
  }

  Bounded result;
  std::string wait_failure;
  ChildExit exit(child);
  WaitResult waited = wait_or_cancel(exit, timeout, cancel);
  switch (waited.kind) {
    case WaitResult::Kind::Exited:
      result.outcome = exited_from(waited.status);
      break;
    case WaitResult::Kind::NoExit:
      kill_and_reap(child);
      result.outcome = TimedOut{};
      break;
    case WaitResult::Kind::Failed:
      kill_and_reap(child);
      result.outcome = WaitFailed{};
      wait_failure = fmt::format("wait failed: {}", std::system_category().message(waited.error));
      break;
  }
  const auto waited_at = Clock::now();
  result.elapsed = waited_at - start;

  // One grace period for both readers together.
  const auto grace_deadline = waited_at + reader_grace;
  result.stdout = collect(std::move(*stdout_reader), grace_deadline, result.abandoned);
  std::string error_bytes = collect(std::move(*stderr_reader), grace_deadline, result.abandoned);
  result.stderr = support::to_valid_utf8(error_bytes) + wait_failure;

  if (!result.abandoned.empty() && !std::holds_alternative<WaitFailed>(result.outcome)) {
    result.outcome = TimedOut{};
  }
  return result;
}

void replace_thread_starter(ThreadStarter starter) { thread_starter.store(starter); }

support::Result<SupervisedChild, int> spawn_in_own_group(std::string_view program,
                                                         const Arguments& args) {
  ignore_sigpipe();
  TW_ASSIGN_OR_RETURN(Child child, spawn(program, args, Streams::ErrorsOnly, true));
  return SupervisedChild{child.pid, std::move(child.pidfd), std::move(child.stderr_fd)};
}

Bounded run_without_output(std::string_view program, const Arguments& args,
                           std::chrono::nanoseconds timeout) {
  const auto start = Clock::now();
  Bounded result;
  auto spawned = spawn(program, args, Streams::Null);
  if (!spawned) {
    result.stderr = fmt::format("failed to spawn {}: {}", program,
                                std::system_category().message(spawned.error()));
    result.elapsed = Clock::now() - start;
    result.outcome = SpawnFailed{static_cast<std::errc>(spawned.error())};
    return result;
  }
  ChildExit exit(*spawned);
  WaitResult waited = wait_or_cancel(exit, timeout, nullptr);
  switch (waited.kind) {
    case WaitResult::Kind::Exited:
      result.outcome = exited_from(waited.status);
      break;
    case WaitResult::Kind::NoExit:
      kill_and_reap(*spawned);
      result.outcome = TimedOut{};
      break;
    case WaitResult::Kind::Failed:
      kill_and_reap(*spawned);
      result.outcome = WaitFailed{};
      result.stderr = fmt::format("wait failed: {}", std::system_category().message(waited.error));
      break;
  }
  result.elapsed = Clock::now() - start;
  return result;
}

}  // namespace tarnwick::exec
