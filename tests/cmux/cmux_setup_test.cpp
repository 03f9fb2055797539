// Whether the application's setup starts the cmux lanes: only when a cmux socket is
// there at start, and then the scan lane scans it and the act and probe lanes run under
// the watchdog.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/actor/loop/core_build.hpp"
#include "core/actor/loop/core_handle.hpp"
#include "platform/window_shell/fake_app_handle.hpp"
#include "src/shell/setup_sequence.hpp"
#include "src/shell/setup_test_env.hpp"
#include "support/test_folder.hpp"
#include "tests/cmux/fake_cmux.hpp"

namespace tarnwick::shell {
namespace {

using namespace std::chrono_literals;
using support::Json;
using tarnwick::testing::FakeCmux;

// Whether a snapshot lists a cmux session within the time.
bool lists_cmux(const core::CoreHandle& core, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    // The core may have no snapshot to give yet; that counts as not listed so far, and the loop
    // tries again after a short sleep.
    if (auto snapshot = core.snapshot()) {
      if (std::any_of(snapshot->sessions.begin(), snapshot->sessions.end(),
                      [](const auto& row) { return row.key.transport == core::Transport::Cmux; })) {
        return true;
      }
    }
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// Runs the whole setup once for each environment while the same fake stays up, so the socket path
// handed to the setup is the one thing that decides whether the lanes start.
TEST(CmuxSetup, TheLaneStartsOnlyWhenASocketIsThere) {
  FakeCmux cmux;
  const std::string pane = cmux.new_pane({"cat"});
  using namespace tarnwick::testing;
  // The extra pair of braces around a window, workspace or pane object makes it a one-element
  // array; without it the key would hold a bare object.
  cmux.write_scenario(
      {{"windows",
        {{{"id", kWindowA},
          {"workspaces",
           {{{"id", kWorkspaceA},
             {"title", "api"},
             {"panes",
              {{{"id", kPaneA}, {"surfaces", {terminal_surface(kSurfaceA, pane)}}}}}}}}}}}});
  ASSERT_TRUE(cmux.start());
  struct Case {
    const char* why;
    transports::cmux::SocketEnvironment environment;
    bool lane;
  };
  const auto euid = static_cast<std::uint32_t>(::geteuid());
  const Case cases[] = {
      {"no socket at the override",
       {(cmux.folder() / "absent.sock").string(), std::nullopt, euid},
       false},
      {"the fake's socket at the override", cmux.environment(), true},
  };
  for (const auto& c : cases) {
    // A fresh root for each case keeps the first run's data, cache and tmux folder from reaching
    // the second.
    support::TestFolder root;
    platform::window_shell::FakeAppHandle app(
        platform::window_shell::FakeShellOptions::with_folders(
            root.path() / "data", root.path() / "cache", root.path() / "run"));
    SetupEnvironment env = testing::test_environment(root.path() / "tmux");
    // The environment is captured by value, so the setup's tasks can call this without depending
    // on the loop's case.
    env.cmux_environment = [environment = c.environment] { return environment; };
    ProcessTasks tasks;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(run_setup(app, std::move(env), tasks)) << c.why;
    ASSERT_NE(app.try_state<core::ScanLanes>(), nullptr);
    EXPECT_EQ(app.try_state<core::ScanLanes>()->cmux, c.lane) << c.why;
    const auto* core = app.try_state<core::CoreHandle>();
    ASSERT_NE(core, nullptr);
    if (c.lane) {
      // The minute is an upper bound; the wait ends with the first snapshot that lists a cmux
      // session.
      EXPECT_TRUE(lists_cmux(*core, 60s)) << c.why << ": the lane did not scan";
    } else {
      // An absence gives no event to wait for, so a lane started by mistake gets two seconds to
      // show itself before the snapshot is read.
      std::this_thread::sleep_for(2s);
      EXPECT_FALSE(lists_cmux(*core, 0s)) << c.why;
      auto snapshot = core->snapshot();
      ASSERT_TRUE(snapshot);
      // A lane that was not started must leave no health entry either, or cmux would show up for
      // users who do not run it.
      EXPECT_TRUE(std::none_of(snapshot->health.begin(), snapshot->health.end(), [](const auto& e) {
        return e.transport == core::Transport::Cmux;
      })) << c.why;
    }
    // The tasks have to stop before stderr is read, because the messages checked below are written
    // as the lanes end.
    tasks.stop();
    // The watchdog says so when the lanes end with the process's other tasks.
    const std::string said = ::testing::internal::GetCapturedStderr();
    // Comparing with c.lane checks both directions: with a lane the message must be there, without
    // one it must be missing.
    EXPECT_EQ(said.find("the cmux probe adapter has stopped") != std::string::npos, c.lane)
        << c.why << ": " << said;
    EXPECT_EQ(said.find("the cmux act adapter has stopped") != std::string::npos, c.lane)
        << c.why << ": " << said;
  }
}

}  // namespace
}  // namespace tarnwick::shell
