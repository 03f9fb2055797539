// The SSH lanes as the setup wires them, against the private sshd: a sweep asked of the
// core comes back from the sweep lane and lands on the host's health row.
#include <gtest/gtest.h>

#include <thread>

#include "core/actor/core_handle.hpp"
#include "platform/window_shell/fake_app_handle.hpp"
#include "src/shell/setup_sequence.hpp"
#include "src/shell/setup_test_env.hpp"
#include "src/transports/ssh/ssh_masters.hpp"
#include "support/test_folder.hpp"
#include "tests/ssh/test_sshd.hpp"

namespace tarnwick {
namespace {

namespace ws = platform::window_shell;
using namespace std::chrono_literals;

constexpr const char* kAccount = "tarnwick-setupssh";
constexpr const char* kAlias = "tw-stage";

class SetupSsh : public transports::ssh::testing::TestSshdSuite {
 protected:
  static void SetUpTestSuite() { start_sshd(kAccount); }
  static void TearDownTestSuite() { stop_sshd(); }

  support::TestFolder root_;
  ws::FakeAppHandle app_{
      ws::FakeShellOptions::with_folders(root_.path() / "data", root_.path() / "cache")};
};

TEST_F(SetupSsh, ASweepThroughTheAssembledLanesLandsOnTheHostsHealth) {
  shell::SetupEnvironment env = shell::testing::test_environment(root_.path() / "tmux");
  env.ssh = sshd().runner();
  env.ssh_input = sshd().input_runner();
  shell::ProcessTasks tasks;
  ASSERT_TRUE(shell::run_setup(app_, std::move(env), tasks));
  const core::CoreHandle core = *app_.try_state<core::CoreHandle>();
  auto added = core.add_remote_host(kAlias, std::nullopt, support::SystemClock().now());
  ASSERT_TRUE(added && added->has_value());
  auto sweep = core.sweep_remote_host(kAlias);
  ASSERT_TRUE(sweep && sweep->has_value());

  std::optional<core::RemoteHostHealth> health;
  for (int i = 0; i < 1200 && !(health && health->last_cleanup); ++i) {
    std::this_thread::sleep_for(50ms);
    auto snapshot = core.snapshot();
    ASSERT_TRUE(snapshot);
    for (const auto& row : snapshot->remote_host_health) {
      if (row.alias == kAlias) health = row;
    }
  }
  ASSERT_TRUE(health) << "the sweep's report never reached the core";
  EXPECT_TRUE(health->last_cleanup.has_value());
  EXPECT_FALSE(health->last_failure.has_value());

  (*app_.try_state<std::shared_ptr<transports::ssh::SshMasters>>())->teardown(sshd().exit_runner());
  tasks.stop();
}

}  // namespace
}  // namespace tarnwick
