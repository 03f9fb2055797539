// The followers started on the real core actor and the in-memory shell: each begins on
// the current state, and all of them end at teardown before the core stops, the drivers
// with nothing pending on real time.

#include "src/shell/core_followers.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/actor/loop/core_build.hpp"
#include "platform/window_shell/fake_app_handle.hpp"
#include "support/json.hpp"

namespace tarnwick::shell {
namespace {

using namespace std::chrono_literals;
namespace ws = platform::window_shell;

TEST(CoreFollowers, BeginOnTheCurrentStateAndEndAtTeardownBeforeTheCore) {
  ws::FakeAppHandle app;
  auto clock = std::make_shared<support::SystemClock>();
  core::CoreParts parts = core::build_with(core::CoreBoot{}, clock);
  std::jthread actor(
      [actor = std::move(parts.actor)](std::stop_token stop) mutable { actor.run(stop); });
  {
    CoreFollowers followers(app, parts.handle, parts.snapshots,
                            DriverTime{clock, std::make_shared<SteadyWaits>()});
    // The pages get the current snapshot and the appearance setting ("dark" by default)
    // is applied.
    const auto give_up = std::chrono::steady_clock::now() + 30s;
    while ((app.emitted().empty() || app.desktop().app_theme_sets() == 0) &&
           std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_FALSE(app.emitted().empty());
    EXPECT_EQ(app.emitted().front().event, "state-snapshot");
    EXPECT_EQ(app.desktop().app_theme(), ws::Theme::Dark);
  }
  // Every follower has joined; the core still answers.
  EXPECT_TRUE(parts.handle.snapshot());
  actor.request_stop();
  actor.join();
}

}  // namespace
}  // namespace tarnwick::shell
