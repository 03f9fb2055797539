#include "src/diagnostic_log/diagnostic_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "src/diagnostic_log/app_paths.hpp"
#include "src/diagnostic_log/log_sink.hpp"
#include "src/diagnostic_log/pump.hpp"
#include "support/concurrency/blocking_pool.hpp"
#include "support/concurrency/one_shot.hpp"
#include "support/fatal.hpp"
#include "support/unique_fd.hpp"
#include "support/write_all.hpp"

namespace tarnwick::diagnostic_log {

// What finishing needs: the reader's completion and the saved initial standard error.
struct DiagnosticLogHandle {
  support::OneShot<bool>::Receiver done;
  support::UniqueFd saved_stderr;
};

// Shared by the managed state and the hook of a fatal stop.
struct ReaderLink {
  std::mutex mutex;
  std::optional<DiagnosticLogHandle> handle;
  std::thread::id reader;
};

namespace {

constexpr std::string_view kCouldNotStart =
    "tarnwick: the diagnostic log could not be started; stderr only\n";

void finish_reader(ReaderLink& link) {
  std::optional<DiagnosticLogHandle> handle;
  {
    std::lock_guard lock(link.mutex);
    handle.swap(link.handle);
  }
  if (!handle) return;
  // Closes the process's last write end of the pipe: the reader reads what is buffered,
  // then the end.
  if (handle->saved_stderr.get() != STDERR_FILENO) {
    ::dup2(handle->saved_stderr.get(), STDERR_FILENO);
  }
  handle->done.wait_until(std::chrono::steady_clock::now() + kFinishWait);
}

void read_until_closed(support::UniqueFd source, support::UniqueFd echo, LogSink sink,
                       std::shared_ptr<const LevelCell> level,
                       support::OneShot<bool>::Sender done) noexcept {
  // Nothing may escape to std::terminate, whose report would go into the very pipe this
  // thread alone drains.
  try {
    support::set_current_thread_name("tarnwick-diagnostic-log");
    pump(std::move(source), echo.get(), [&](std::string_view bytes, bool truncated) {
      sink.handle_line(bytes, truncated, level->load());
    });
  } catch (...) {
  }
  done.send(true);
}

struct Descriptors {
  support::UniqueFd saved;
  support::UniqueFd echo;
  support::UniqueFd read_end;
};

// Descriptor 2 becomes the write end of a new pipe; none on any failure, with
// everything created closed again and descriptor 2 untouched.
std::optional<Descriptors> redirect_standard_error() {
  Descriptors made;
  // The copies and the pipe are close-on-exec: a child must not keep the pipe open
  // (the reader would never see its end) nor inherit the saved copies.
  made.saved = support::UniqueFd(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0));
  if (!made.saved.valid()) return std::nullopt;
  made.echo = support::UniqueFd(::fcntl(made.saved.get(), F_DUPFD_CLOEXEC, 0));
  if (!made.echo.valid()) return std::nullopt;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
  made.read_end = support::UniqueFd(ends[0]);
  const support::UniqueFd write_end(ends[1]);
  // Descriptor 2 is open (it was just copied), so neither end of the pipe is 2. dup2
  // leaves the new descriptor 2 inheritable, as standard error must be; programs the
  // runner starts get standard-error pipes of their own.
  if (::dup2(write_end.get(), STDERR_FILENO) != STDERR_FILENO) return std::nullopt;
  return made;
}

}  // namespace

std::shared_ptr<LevelCell> install_for_app(platform::window_shell::AppHandle& app,
                                           core::DiagnosticLogLevel level) {
  auto cell = std::make_shared<LevelCell>(level);
  const std::optional<AppPaths> paths = app_paths(app);
  if (!paths) {
    support::write_all(STDERR_FILENO, kCouldNotStart);
    return cell;
  }
  std::optional<Descriptors> descriptors = redirect_standard_error();
  if (!descriptors) {
    support::write_all(STDERR_FILENO, kCouldNotStart);
    return cell;
  }
  const int echo = descriptors->echo.get();
  LogSink sink(paths->log_dir, paths->home ? paths->home->string() : std::string(), echo);
  auto [done_sender, done_receiver] = support::OneShot<bool>::make();
  auto link = std::make_shared<ReaderLink>();
  try {
    std::thread reader(read_until_closed, std::move(descriptors->read_end),
                       std::move(descriptors->echo), std::move(sink),
                       std::shared_ptr<const LevelCell>(cell), std::move(done_sender));
    link->reader = reader.get_id();
    reader.detach();
  } catch (const std::system_error&) {
    if (descriptors->saved.get() != STDERR_FILENO) {
      ::dup2(descriptors->saved.get(), STDERR_FILENO);
    }
    descriptors->saved.reset();
    support::write_all(STDERR_FILENO, kCouldNotStart);
    return cell;
  }
  link->handle.emplace(
      DiagnosticLogHandle{std::move(done_receiver), std::move(descriptors->saved)});
  // A fatal stop lets the reader store its line first; on the reader's own thread it
  // could only wait for itself.
  support::set_before_fatal_abort([weak = std::weak_ptr<ReaderLink>(link)] {
    auto shared = weak.lock();
    if (shared && std::this_thread::get_id() != shared->reader) finish_reader(*shared);
  });
  app.manage(DiagnosticLog(std::move(link)));
  return cell;
}

void finish_on_exit(platform::window_shell::AppHandle& app) {
  if (auto* log = app.try_state<DiagnosticLog>()) finish_reader(*log->link());
}

}  // namespace tarnwick::diagnostic_log
