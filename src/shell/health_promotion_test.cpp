// Health promotion through the in-memory shell: with no core handle managed, and with a
// stand-in core queue that the test serves only after the promotion returned.

#include "src/shell/health_promotion.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/window_shell/fake_app_handle.hpp"
#include "src/shell/drivers/stand_in_core.hpp"

namespace tarnwick::shell {
namespace {

namespace ws = platform::window_shell;

core::PlatformDegradation shortcut_lost() {
  return core::PlatformDegradation{core::PlatformDegradation::Kind::Shortcut,
                                   "Tarnwick could not register ⌥⌘P.",
                                   "Choose another shortcut in Settings."};
}

TEST(HealthPromotion, BeforeTheCoreIsManagedTheDegradationIsLoggedAndLost) {
  ws::FakeAppHandle app;
  std::vector<std::string> lines;
  health::promote(app, shortcut_lost(), [&](std::string_view line) { lines.emplace_back(line); });
  EXPECT_EQ(lines, std::vector<std::string>{
                       "tarnwick: a degradation could not be promoted to health because the "
                       "core is not wired: Tarnwick could not register ⌥⌘P."});
}

TEST(HealthPromotion, TheCoreIsToldFromAnotherThreadWithoutTheCallerWaiting) {
  ws::FakeAppHandle app;
  testing::StandInCore core;
  app.manage(core.handle());
  std::vector<std::string> lines;
  // The core has not answered, and will not until this returned.
  app.on_main_thread([&] {
    health::promote(app, shortcut_lost(), [&](std::string_view line) { lines.emplace_back(line); });
  });
  auto report = core.take<core::msg::ReportPlatformDegraded>();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->degradation, shortcut_lost());
  report->reply.send(core::Ack{});
  EXPECT_TRUE(lines.empty());
}

}  // namespace
}  // namespace tarnwick::shell
