// The theme follower against the in-memory shell's model of the application appearance.

#include "src/shell/native_theme.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/window_shell/fake_app_handle.hpp"

namespace tarnwick::shell {
namespace {

using namespace std::chrono_literals;
namespace ws = platform::window_shell;

core::AppSnapshot with_appearance(core::Appearance appearance, std::uint64_t revision) {
  core::AppSnapshot snapshot;
  snapshot.revision = revision;
  snapshot.settings.appearance = appearance;
  return snapshot;
}

// Waits until the appearance was set `count` times (or a long while has passed).
std::uint64_t sets_once(const ws::DesktopModel& desktop, std::uint64_t count) {
  const auto give_up = std::chrono::steady_clock::now() + 30s;
  while (desktop.app_theme_sets() < count && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(1ms);
  }
  return desktop.app_theme_sets();
}

TEST(NativeTheme, SetsTheAppearanceOnlyWhenTheSettingChanges) {
  ws::FakeAppHandle app;
  ws::DesktopModel& desktop = app.desktop();
  auto cell = std::make_shared<core::SnapshotCell>(with_appearance(core::Appearance::System, 1));
  std::jthread follower(native_theme::drive, std::ref(app), cell);
  // The first snapshot is applied: "system" forces no appearance.
  EXPECT_EQ(sets_once(desktop, 1), 1u);
  EXPECT_EQ(desktop.app_theme(), std::nullopt);

  struct Step {
    core::Appearance appearance;
    std::uint64_t sets;  // after the step
    std::optional<ws::Theme> theme;
  };
  const Step steps[] = {
      {core::Appearance::System, 1, std::nullopt},  // another change of the state
      {core::Appearance::Dark, 2, ws::Theme::Dark}, {core::Appearance::Dark, 2, ws::Theme::Dark},
      {core::Appearance::System, 3, std::nullopt},  {core::Appearance::Light, 4, ws::Theme::Light},
  };
  std::uint64_t revision = 1;
  for (const Step& step : steps) {
    SCOPED_TRACE(revision);
    cell->publish(with_appearance(step.appearance, ++revision));
    if (desktop.app_theme_sets() == step.sets) {
      // Nothing is to be set: a follower that set on every snapshot would do it now.
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(sets_once(desktop, step.sets), step.sets);
    EXPECT_EQ(desktop.app_theme(), step.theme);
  }
  cell->close();
  follower.join();
}

}  // namespace
}  // namespace tarnwick::shell
