#pragma once
// The onboarding window's driver: one pass at start and one after every published
// snapshot. The window is wanted while first-run onboarding is incomplete or a
// permission entry needs the user; it is shown when wanted and not shown, brought
// forward again for every new prompt id, and hidden once nothing wants it.
//
// Threading: the driver runs on a thread of its own for the whole run and calls the
// window operations from there. OnboardingDriverMemory belongs to the driver.

#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/actor/loop/snapshot_cell.hpp"
#include "core/model/snapshot/app_snapshot.hpp"
#include "platform/window_shell/app_handle.hpp"

namespace tarnwick::windows::onboarding_window {

// The id of every open in-app prompt, in the order of the permissions.
std::vector<std::string> open_prompt_ids(const core::Permissions& permissions);

enum class DriverAction { Nothing, Show, Hide };

struct OnboardingDriverMemory {
  // Whether the driver believes the window is shown; a window the user closed still
  // counts as shown until the driver hides it or completion reports hiding it.
  bool shown = false;
  std::vector<std::string> previous_prompts;

  // The action for one pass; `hidden_by_completion` is the flag taken from the gate.
  // Remembers the prompt ids; a Hide already counts as done, a Show waits for settle.
  DriverAction next(bool onboarding_incomplete, bool hidden_by_completion,
                    const core::AppSnapshot& snapshot);
  // What the show answered.
  void settle_show(bool shown_now) { shown = shown_now; }
};

// Follows the snapshots until the cell closes or `stop` is requested.
void drive(platform::window_shell::AppHandle& app,
           std::shared_ptr<const core::SnapshotCell> snapshots, std::stop_token stop);

// The driver on a thread of its own, as the setup sequence starts it; `app` must outlive
// the thread (destroying it joins).
std::jthread start_driver(platform::window_shell::AppHandle& app,
                          std::shared_ptr<const core::SnapshotCell> snapshots);

}  // namespace tarnwick::windows::onboarding_window
