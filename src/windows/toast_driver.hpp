#pragma once
// The toast driver: from every published snapshot it looks at the first toast and makes
// the panel follow it: a new first toast (another id, or the same id with another
// outcome) is shown, the list running empty hides the panel once, and anything else
// leaves the panel alone so that it is never re-shown or re-focused for nothing.
//
// Threading: the driver runs on a thread of its own and never touches the panel: it
// posts the show and the hide to the main thread and does not wait for them.
// ToastDriverMemory belongs to the driver.

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

#include "core/actor/loop/snapshot_cell.hpp"
#include "core/model/snapshot/app_snapshot.hpp"
#include "platform/window_shell/app_handle.hpp"

namespace tarnwick::windows::toast_window {

// What one snapshot asks of the panel.
struct ToastStep {
  enum class Kind { Nothing, Show, Hide };
  Kind kind = Kind::Nothing;
  core::ToastOutcome outcome = core::ToastOutcome::Success;  // for a show

  bool operator==(const ToastStep&) const = default;
};

// The (toast id, outcome) pair last handed to the show, or none.
struct ToastDriverMemory {
  std::optional<std::pair<std::uint64_t, core::ToastOutcome>> shown;

  // The step for this snapshot; remembers the pair it hands on (a failed show is not
  // retried until the first toast changes).
  ToastStep next(const core::AppSnapshot& snapshot);
};

// Follows the snapshots until the cell closes or `stop` is requested. The snapshot
// present at the start is not looked at: the driver waits for the next publication.
void drive(platform::window_shell::AppHandle& app,
           std::shared_ptr<const core::SnapshotCell> snapshots, std::stop_token stop);

// The driver on a thread of its own, as the setup sequence starts it; `app` must outlive
// the thread (destroying it joins).
std::jthread start_driver(platform::window_shell::AppHandle& app,
                          std::shared_ptr<const core::SnapshotCell> snapshots);

}  // namespace tarnwick::windows::toast_window
