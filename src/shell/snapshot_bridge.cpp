#include "src/shell/snapshot_bridge.hpp"

#include <variant>

#include "src/shell/drivers/snapshot_delivery_log.hpp"
#include "support/json.hpp"

namespace tarnwick::shell {

SnapshotDelivery emit_to_pages(platform::window_shell::AppHandle& app) {
  return [&app](const core::AppSnapshot& snapshot) -> support::Result<void, std::string> {
    app.emit("state-snapshot", snapshot.to_json());
    return {};
  };
}

void bridge_snapshots(std::stop_token stop, platform::window_shell::AppHandle& app,
                      std::shared_ptr<const core::SnapshotCell> snapshots) {
  bridge_snapshots_with(std::move(stop), *snapshots, emit_to_pages(app));
}

void bridge_snapshots_with(std::stop_token stop, const core::SnapshotCell& snapshots,
                           const SnapshotDelivery& deliver, const LineWriter& write) {
  SnapshotDeliveryLog log;
  // The value and its version are read together before the delivery, and the wait is
  // for a version newer than that one: a publish during the delivery is not lost.
  core::SnapshotCell::Versioned current = snapshots.read();
  while (true) {
    if (auto line = log.note(deliver(*current.value))) write(*line);
    auto change = snapshots.wait_change(current.version, stop);
    auto* newer = std::get_if<core::SnapshotCell::Versioned>(&change);
    if (newer == nullptr) return;  // the cell closed, or the bridge is stopped
    current = std::move(*newer);
  }
}

}  // namespace tarnwick::shell
