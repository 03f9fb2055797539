// The snapshot bridge through the in-memory shell, which records the events the pages
// would receive, and through a delivery that fails when the test says.

#include "src/shell/snapshot_bridge.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/window_shell/fake_app_handle.hpp"
#include "support/json.hpp"
#include "support/json_write.hpp"

namespace tarnwick::shell {
namespace {

using namespace std::chrono_literals;
namespace ws = platform::window_shell;

core::AppSnapshot at_revision(std::uint64_t revision) {
  core::AppSnapshot snapshot;
  snapshot.revision = revision;
  return snapshot;
}

// The revisions of the "state-snapshot" events the pages received, once the last is
// `last` (or what there is after a long wait).
std::vector<std::uint64_t> received_until(const ws::FakeAppHandle& app, std::uint64_t last) {
  std::vector<std::uint64_t> revisions;
  const auto give_up = std::chrono::steady_clock::now() + 30s;
  do {
    revisions.clear();
    for (const auto& event : app.emitted()) {
      EXPECT_EQ(event.event, "state-snapshot");
      EXPECT_EQ(event.label, std::nullopt);  // every page
      revisions.push_back(event.payload.at("revision").get<std::uint64_t>());
    }
    if (!revisions.empty() && revisions.back() == last) break;
    std::this_thread::sleep_for(1ms);
  } while (std::chrono::steady_clock::now() < give_up);
  return revisions;
}

TEST(SnapshotBridge, SendsTheCurrentSnapshotThenNewerOnesNeverAnOlderAfterANewer) {
  ws::FakeAppHandle app;
  auto cell = std::make_shared<core::SnapshotCell>(at_revision(1));
  std::jthread bridge(bridge_snapshots, std::ref(app), cell);
  EXPECT_EQ(received_until(app, 1), std::vector<std::uint64_t>{1});
  // The payload is the snapshot's whole JSON form.
  EXPECT_EQ(support::to_compact_json(app.emitted().front().payload),
            at_revision(1).to_compact_json());

  for (std::uint64_t revision = 2; revision <= 200; ++revision)
    cell->publish(at_revision(revision));
  const auto revisions = received_until(app, 200);
  ASSERT_FALSE(revisions.empty());
  EXPECT_EQ(revisions.back(), 200u);
  for (std::size_t i = 1; i < revisions.size(); ++i) EXPECT_LT(revisions[i - 1], revisions[i]);

  // The bridge ends when the cell closes.
  cell->close();
  bridge.join();
}

// A delivery that the test lets through one at a time, failing the first `failures`.
class GatedDelivery {
 public:
  explicit GatedDelivery(int failures) : failures_(failures) {}

  support::Result<void, std::string> deliver(const core::AppSnapshot& snapshot) {
    std::unique_lock lock(mutex_);
    delivered_.push_back(snapshot.revision);
    changed_.notify_all();
    changed_.wait(lock, [&] { return let_through_ >= delivered_.size(); });
    if (static_cast<int>(delivered_.size()) <= failures_) {
      return support::unexpected(std::string("the pages are unreachable"));
    }
    return {};
  }
  // Waits until `count` deliveries have begun; their revisions.
  std::vector<std::uint64_t> begun(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 30s, [&] { return delivered_.size() >= count; });
    return delivered_;
  }
  // Lets the first `count` deliveries end.
  void let_through(std::size_t count) {
    std::lock_guard lock(mutex_);
    let_through_ = count;
    changed_.notify_all();
  }

 private:
  const int failures_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::uint64_t> delivered_;
  std::size_t let_through_ = 0;
};

TEST(SnapshotBridge, ARunOfFailedDeliveriesIsSaidOnceAndItsEndWithTheCount) {
  core::SnapshotCell cell(at_revision(1));
  GatedDelivery delivery(3);
  std::vector<std::string> lines;
  std::jthread bridge([&](std::stop_token stop) {
    bridge_snapshots_with(
        stop, cell, [&](const core::AppSnapshot& s) { return delivery.deliver(s); },
        [&](std::string_view line) { lines.emplace_back(line); });
  });
  for (std::uint64_t revision = 1; revision <= 4; ++revision) {
    delivery.begun(revision);
    delivery.let_through(revision);
    if (revision < 4) cell.publish(at_revision(revision + 1));
  }
  bridge.request_stop();
  bridge.join();
  EXPECT_EQ(delivery.begun(4), (std::vector<std::uint64_t>{1, 2, 3, 4}));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "tarnwick: could not deliver a state snapshot to the windows: the pages "
                       "are unreachable. They will hold stale state until delivery recovers; "
                       "repeats are suppressed until then.",
                       "tarnwick: snapshot delivery recovered after 3 consecutive failures"}));
}

// Revisions published while a delivery is under way are folded into the next delivery,
// which carries the newest; the last of them is never lost.
TEST(SnapshotBridge, RevisionsPublishedDuringADeliveryFoldIntoTheNextOne) {
  core::SnapshotCell cell(at_revision(1));
  GatedDelivery delivery(0);
  std::jthread bridge([&](std::stop_token stop) {
    bridge_snapshots_with(
        stop, cell, [&](const core::AppSnapshot& s) { return delivery.deliver(s); },
        [](std::string_view) {});
  });
  delivery.begun(1);
  cell.publish(at_revision(2));
  cell.publish(at_revision(3));
  delivery.let_through(1);
  EXPECT_EQ(delivery.begun(2), (std::vector<std::uint64_t>{1, 3}));
  delivery.let_through(2);
  cell.close();
  bridge.join();
  EXPECT_EQ(delivery.begun(2), (std::vector<std::uint64_t>{1, 3}));
}

}  // namespace
}  // namespace tarnwick::shell
