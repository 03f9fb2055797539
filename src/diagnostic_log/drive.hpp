#pragma once
// The follower of the setting `diagnosticLog`: keeps the level cell equal to the
// setting of the latest published snapshot, and ends when the snapshot cell is closed
// (or its stop is requested). Runs on a thread of its own.

#include <stop_token>

#include "core/actor/loop/snapshot_cell.hpp"
#include "src/diagnostic_log/level_cell.hpp"

namespace tarnwick::diagnostic_log {

void drive(const core::SnapshotCell& snapshots, LevelCell& level, std::stop_token stop = {});

}  // namespace tarnwick::diagnostic_log
