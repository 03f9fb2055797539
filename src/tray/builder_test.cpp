// The menu driver against a stand-in snapshot cell: a failed installation is tried again
// on the next change and never after a success; it ends when the cell closes.

#include "src/tray/builder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/window_shell/fake_app_handle.hpp"
#include "src/tray/tray_menu.hpp"

namespace tarnwick::tray {
namespace {

namespace ws = platform::window_shell;
using namespace std::chrono_literals;

core::AppSnapshot snapshot(std::uint64_t revision) {
  core::AppSnapshot value;
  value.revision = revision;
  return value;
}

// Waits until `count` reaches `wanted` (or a long while has passed).
int reaches(const std::atomic<int>& count, int wanted) {
  const auto give_up = std::chrono::steady_clock::now() + 30s;
  while (count.load() < wanted && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(1ms);
  }
  return count.load();
}

TEST(MenuDriver, RetriesAFailedInstallationOnTheNextChangeAndNeverAfterASuccess) {
  ws::FakeAppHandle app;
  auto cell = std::make_shared<core::SnapshotCell>(snapshot(1));
  std::atomic<int> attempts{0};
  // The first two installations fail, the third succeeds.
  auto apply = [&](ws::AppHandle&) -> support::Result<void, std::string> {
    if (++attempts <= 2) return support::unexpected(std::string("no status bar yet"));
    return {};
  };
  ::testing::internal::CaptureStderr();
  std::jthread driver(builder::drive_with, std::ref(app), cell, apply);
  EXPECT_EQ(reaches(attempts, 1), 1);
  cell->publish(snapshot(2));
  EXPECT_EQ(reaches(attempts, 2), 2);
  cell->publish(snapshot(3));
  EXPECT_EQ(reaches(attempts, 3), 3);
  for (std::uint64_t revision = 4; revision < 8; ++revision) cell->publish(snapshot(revision));
  // The driver answers the last snapshot published before the close before it learns that
  // none follows: once it has ended, it has seen a change after its success, and one that
  // rebuilt after a success has tried again by then.
  cell->close();
  driver.join();
  EXPECT_EQ(attempts.load(), 3);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tarnwick: the tray menu could not be updated: no status bar yet\n"
            "tarnwick: the tray menu could not be updated: no status bar yet\n");
}

TEST(MenuDriver, InstallsTheMenuOnTheItemTarnwick) {
  ws::FakeAppHandle app;
  // No item "tarnwick": the shell's tray-not-found error.
  auto missing = apply_menu(app);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "no menu-bar item with id tarnwick");

  ASSERT_TRUE(app.tray().create(ws::TrayItem{"tarnwick", {}, {}, true}));
  auto cell = std::make_shared<core::SnapshotCell>(snapshot(1));
  std::jthread driver(builder::drive, std::ref(app), cell);
  const auto give_up = std::chrono::steady_clock::now() + 30s;
  while (app.tray().item("tarnwick")->menu.empty() && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(app.tray().item("tarnwick")->menu, build_menu(menu_spec()));
  cell->close();
  driver.join();
}

}  // namespace
}  // namespace tarnwick::tray
