#pragma once
// Runs a command's platform work on the main thread and waits for its answer on the
// calling command thread, so that the work meets the main thread's rules while the
// command's own thread only waits. Called from command threads; on the main thread
// itself the work runs at once.

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/window_shell/app_handle.hpp"
#include "support/concurrency/one_shot.hpp"

namespace tarnwick::commands::reveal {

// The work's answer; none when the main thread accepts no more work or the work was
// dropped without answering.
template <typename Work>
auto on_main_thread(platform::window_shell::AppHandle& app, Work work)
    -> std::optional<std::invoke_result_t<Work&>> {
  using T = std::invoke_result_t<Work&>;
  if (app.is_main_thread()) return work();
  auto [reply, answer] = support::OneShot<T>::make();
  auto sender = std::make_shared<typename support::OneShot<T>::Sender>(std::move(reply));
  const bool posted =
      app.run_on_main_thread([sender, work = std::move(work)]() mutable { sender->send(work()); });
  if (!posted) return std::nullopt;
  return answer.wait();
}

}  // namespace tarnwick::commands::reveal
