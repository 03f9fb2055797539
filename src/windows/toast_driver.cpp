/*
 * Turns published snapshots into show and hide work for the main thread. The loop blocks until the
 * cell holds a version newer than the last one seen, lets the memory compare the first toast with
 * the pair it last handed on, and posts the resulting step.
 */
#include "src/windows/toast_driver.hpp"

#include <variant>

#include "src/windows/toast_log.hpp"
#include "src/windows/toast_panel.hpp"

namespace tarnwick::windows::toast_window {

ToastStep ToastDriverMemory::next(const core::AppSnapshot& snapshot) {
  if (snapshot.toasts.empty()) {
    if (!shown) return {};
    // Forgetting the pair lets the same toast count as new if it comes back after the hide.
    shown.reset();
    return ToastStep{ToastStep::Kind::Hide};
  }
  const core::Toast& first = snapshot.toasts.front();
  const std::pair pair{first.id, first.outcome};
  if (shown == pair) return {};
  shown = pair;
  return ToastStep{ToastStep::Kind::Show, first.outcome};
}

void drive(platform::window_shell::AppHandle& app,
           std::shared_ptr<const core::SnapshotCell> snapshots, std::stop_token stop) {
  ToastDriverMemory memory;
  std::uint64_t seen = snapshots->read().version;
  while (true) {
    core::SnapshotCell::Change change = snapshots->wait_change(seen, stop);
    auto* newer = std::get_if<core::SnapshotCell::Versioned>(&change);
    // Whatever other alternative the wait returns ends the driver.
    if (newer == nullptr) return;
    seen = newer->version;
    const ToastStep step = memory.next(*newer->value);
    if (step.kind == ToastStep::Kind::Show) {
      // The outcome is copied because the closure may run after this iteration's step is gone.
      const bool posted = app.run_on_main_thread([&app, outcome = step.outcome] {
        if (auto shown = show_on_main_thread(app, outcome); !shown) {
          warn("could not show the toast window: " + shown.error());
        }
      });
      if (!posted) {
        warn("could not reach the main thread to show: the main thread accepts no more work");
      }
    } else if (step.kind == ToastStep::Kind::Hide) {
      if (!app.run_on_main_thread([&app] { hide_on_main_thread(app); })) {
        warn("could not reach the main thread to hide: the main thread accepts no more work");
      }
    }
  }
}

std::jthread start_driver(platform::window_shell::AppHandle& app,
                          std::shared_ptr<const core::SnapshotCell> snapshots) {
  // The closure owns its share of the cell; std::jthread passes its own stop token as the
  // argument.
  return std::jthread([&app, snapshots = std::move(snapshots)](std::stop_token stop) {
    drive(app, snapshots, stop);
  });
}

}  // namespace tarnwick::windows::toast_window
