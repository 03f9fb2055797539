/*
 * Runs the menu installation loop on the calling thread. drive merely supplies apply_menu to
 * drive_with, which attempts an installation, reports a failure and then blocks until the snapshot
 * changes.
 */
#include "src/tray/builder.hpp"

#include <variant>

#include "src/tray/tray_menu.hpp"
#include "support/fatal.hpp"

namespace tarnwick::tray::builder {

void drive(std::stop_token stop, platform::window_shell::AppHandle& app,
           std::shared_ptr<const core::SnapshotCell> snapshots) {
  drive_with(std::move(stop), app, std::move(snapshots), apply_menu);
}

void drive_with(std::stop_token stop, platform::window_shell::AppHandle& app,
                std::shared_ptr<const core::SnapshotCell> snapshots, const ApplyMenu& apply) {
  bool installed = false;
  // Read before the first attempt, so a snapshot published during that attempt still counts as a
  // change and brings the retry.
  std::uint64_t seen = snapshots->read().version;
  while (true) {
    if (!installed) {
      if (auto applied = apply(app); applied) {
        installed = true;
      } else {
        support::diag("the tray menu could not be updated: " + applied.error());
      }
    }
    auto change = snapshots->wait_change(seen, stop);
    auto* newer = std::get_if<core::SnapshotCell::Versioned>(&change);
    if (newer == nullptr) return;  // the cell closed, or the driver is stopped
    seen = newer->version;
  }
}

}  // namespace tarnwick::tray::builder
