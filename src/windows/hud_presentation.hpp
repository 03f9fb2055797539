#pragma once
// The HUD presentation driver: from every published snapshot it decides whether the
// HUD shows the Drop in flight, the session browse list or nothing, and makes the panel
// follow. A show puts the panel on the screen under the pointer and gives it key focus
// without activating Tarnwick; a hide waits for the page's exit motion first. A Drop's
// show is one numbered attempt of the process-wide presentation coordinator, held across
// the show so that the copy-path fallback of the same Drop can never also complete.
//
// Threading: `drive` runs on a thread of its own and never touches the panel: it posts
// to the main thread and, for a show, waits for the answer. show_on_main_thread and
// hide_on_main_thread run on the main thread. HudPresentationState belongs to the driver.

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "core/actor/loop/snapshot_cell.hpp"
#include "core/model/snapshot/app_snapshot.hpp"
#include "platform/window_shell/app_handle.hpp"
#include "src/windows/hud_panel.hpp"

namespace tarnwick::windows::hud_window {

enum class HudMode { None, Drop, Browse };
// Drop when a Drop is in flight (also with a browse list open), else Browse when a
// browse list is open.
HudMode mode_of(const core::AppSnapshot& snapshot);

// One HUD presentation of a Drop: its primary capture (the first available item of its
// bundle) and its id.
struct PresentedDrop {
  std::string primary_capture_id;
  std::string drop_id;

  bool operator==(const PresentedDrop&) const = default;
};
// None without a Drop in flight or without an available item in its bundle.
std::optional<PresentedDrop> presented_drop_of(const core::AppSnapshot& snapshot);

struct HudPresentationState {
  // None: never presented (or hidden since); inside, the Drop presented, if any.
  std::optional<std::optional<PresentedDrop>> last;
  bool browse = false;
  bool visible = false;

  // Records a visible presentation; answers the Drop to mark presented: a Drop shown in
  // Drop mode that differs from the last presentation.
  std::optional<PresentedDrop> presented(bool browse_mode, std::optional<PresentedDrop> drop);
};

// Follows the snapshots until the cell closes or `stop` is requested.
void drive(platform::window_shell::AppHandle& app,
           std::shared_ptr<const core::SnapshotCell> snapshots, std::stop_token stop);

// Shows the HUD from any thread other than the main thread; true when it is on screen.
bool show_platform(platform::window_shell::AppHandle& app);
HudResult show_on_main_thread(platform::window_shell::AppHandle& app);
void hide_on_main_thread(platform::window_shell::AppHandle& app);

}  // namespace tarnwick::windows::hud_window
