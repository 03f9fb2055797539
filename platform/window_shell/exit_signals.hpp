#pragma once
// SIGINT and SIGTERM end Tarnwick through its exit request, so the exit event runs. The
// signals are blocked before the first thread starts (every thread inherits the mask)
// and taken on one thread of their own.

#include <atomic>
#include <functional>
#include <thread>

namespace tarnwick::platform::window_shell {

// Blocks SIGINT and SIGTERM in the calling thread and in every thread it starts later.
void block_exit_signals();

class ExitSignalWatcher {
 public:
  // Calls `on_signal` with the signal's number each time one arrives.
  explicit ExitSignalWatcher(std::function<void(int)> on_signal);
  ~ExitSignalWatcher();
  ExitSignalWatcher(const ExitSignalWatcher&) = delete;
  ExitSignalWatcher& operator=(const ExitSignalWatcher&) = delete;

 private:
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace tarnwick::platform::window_shell
