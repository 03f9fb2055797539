#pragma once
// The main thread's work queue: the window shell's event loop runs posted work one
// item at a time on the thread that runs it. Posting fails once the loop accepts no
// more work (the exit event has run). Thread-safe.

#include <atomic>
#include <functional>
#include <thread>

#include "support/concurrency/unbounded_queue.hpp"

namespace tarnwick::platform::window_shell {

// Hands work to the main thread; false when it no longer accepts work.
using MainThreadPoster = std::function<bool(std::function<void()>)>;

class MainLoop {
 public:
  // The calling thread is the main thread until run() is called elsewhere.
  MainLoop() : main_thread_(std::this_thread::get_id()) {}

  bool post(std::function<void()> work) { return queue_.send(std::move(work)); }
  // Runs posted work on the calling thread, which becomes the main thread, until the
  // loop is closed and what was posted before has run.
  void run() {
    main_thread_.store(std::this_thread::get_id());
    while (auto work = queue_.receive()) (*work)();
  }
  // Accepts no more work; run() returns once the queue is empty.
  void close() { queue_.close(); }
  bool on_main_thread() const { return main_thread_.load() == std::this_thread::get_id(); }

 private:
  support::UnboundedQueue<std::function<void()>> queue_;
  std::atomic<std::thread::id> main_thread_;
};

}  // namespace tarnwick::platform::window_shell
