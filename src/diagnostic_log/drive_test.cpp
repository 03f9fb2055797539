/*
 * Runs the follower on a real thread against a real snapshot cell and checks the level cell after
 * each publish. The level changes on the other thread, so the test polls for it. Closing the
 * snapshot cell is what lets the follower return and the join finish.
 */
#include "src/diagnostic_log/drive.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/model/snapshot/app_snapshot.hpp"

namespace tarnwick::diagnostic_log {
namespace {

using core::DiagnosticLogLevel;
using namespace std::chrono_literals;

core::AppSnapshot snapshot_with(DiagnosticLogLevel level) {
  core::AppSnapshot snapshot;
  snapshot.settings.diagnostic_log = level;
  return snapshot;
}

// Waits until the cell holds `level`; false after a generous bound.
bool becomes(const LevelCell& cell, DiagnosticLogLevel level) {
  // At most 2000 sleeps of 5 ms, so about ten seconds before giving up.
  for (int i = 0; i < 2000 && cell.load() != level; ++i) std::this_thread::sleep_for(5ms);
  return cell.load() == level;
}

TEST(Drive, FollowsTheSettingAndEndsWhenTheCellCloses) {
  core::SnapshotCell snapshots(snapshot_with(DiagnosticLogLevel::Off));
  // Starts opposite to the snapshot's Off, so the first check passes only once the follower has
  // stored the initial setting.
  LevelCell level(DiagnosticLogLevel::Standard);
  std::atomic<bool> ended = false;
  std::thread follower([&] {
    drive(snapshots, level);
    ended = true;
  });
  // EXPECT, not ASSERT: an early return would destroy a joinable thread, which terminates the
  // process.
  EXPECT_TRUE(becomes(level, DiagnosticLogLevel::Off));
  snapshots.publish(snapshot_with(DiagnosticLogLevel::Standard));
  EXPECT_TRUE(becomes(level, DiagnosticLogLevel::Standard));
  snapshots.publish(snapshot_with(DiagnosticLogLevel::Off));
  EXPECT_TRUE(becomes(level, DiagnosticLogLevel::Off));
  EXPECT_FALSE(ended);
  snapshots.close();
  follower.join();
  EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace tarnwick::diagnostic_log
