#pragma once
// The cell the core publishes its snapshot to. Only the core actor publishes; the shell's
// followers (the drivers, the bridge to the pages) read it or wait for a newer revision.
// The actor closes it when it ends. Safe to share between threads.

#include "core/model/snapshot/app_snapshot.hpp"
#include "support/concurrency/latest_value.hpp"

namespace tarnwick::core {

using SnapshotCell = support::LatestValue<AppSnapshot>;

}  // namespace tarnwick::core
