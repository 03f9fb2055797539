/*
 * Turns SIGINT and SIGTERM into calls of a function on a dedicated thread, which waits for the
 * blocked signals and takes them one at a time.
 */
#include "platform/window_shell/exit_signals.hpp"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <ctime>

#include "support/concurrency/blocking_pool.hpp"

namespace tarnwick::platform::window_shell {
namespace {

sigset_t exit_signal_set() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

}  // namespace

void block_exit_signals() {
  const sigset_t signals = exit_signal_set();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

ExitSignalWatcher::ExitSignalWatcher(std::function<void(int)> on_signal) {
  thread_ = std::thread([this, on_signal = std::move(on_signal)] {
    support::set_current_thread_name("tarnwick-signals");
    const sigset_t signals = exit_signal_set();
    // A short wait so that the watcher notices when it is no longer wanted.
    const timespec slice{0, 200'000'000};
    while (!stopping_.load()) {
      const int signal = sigtimedwait(&signals, nullptr, &slice);
      // A timeout or an interrupted wait returns -1, which is skipped so that the loop looks at
      // stopping_ again.
      if (signal > 0) on_signal(signal);
    }
  });
}

// The join can last up to a 0.2 second slice, or until a running callback returns.
ExitSignalWatcher::~ExitSignalWatcher() {
  stopping_.store(true);
  thread_.join();
}

}  // namespace tarnwick::platform::window_shell
