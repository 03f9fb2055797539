#include "src/diagnostic_log/drive.hpp"

#include <variant>

namespace tarnwick::diagnostic_log {

void drive(const core::SnapshotCell& snapshots, LevelCell& level, std::stop_token stop) {
  core::SnapshotCell::Versioned current = snapshots.read();
  while (true) {
    level.store(current.value->settings.diagnostic_log);
    // A timed wait would answer the same at its deadline as at the close; only the
    // closed answer ends the follower.
    core::SnapshotCell::Change change = snapshots.wait_change(current.version, stop);
    auto* newer = std::get_if<core::SnapshotCell::Versioned>(&change);
    if (newer == nullptr) return;
    current = std::move(*newer);
  }
}

}  // namespace tarnwick::diagnostic_log
