// The SSH lanes as the setup wires them, against the private sshd, driven through the
// remote-host commands as the settings page calls them: a check answers "started", then
// "alreadyChecking", and its report turns the host's check row to connected; a sweep
// answers null and lands on the host's health row. A host's tmux panes are listed as soon
// as it is added, and a run that starts with the host configured lists them in its first
// Drop, with no look at the hosts asked for.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "core/actor/loop/core_handle.hpp"
#include "platform/window_shell/fake_app_handle.hpp"
#include "src/persistence/atomic_write.hpp"
#include "src/persistence/domain_dir.hpp"
#include "src/persistence/settings_file.hpp"
#include "src/shell/command_dispatcher.hpp"
#include "src/shell/setup_sequence.hpp"
#include "src/shell/setup_test_env.hpp"
#include "src/transports/ssh/ssh_masters.hpp"
#include "support/test_folder.hpp"
#include "tests/ssh/test_sshd.hpp"

namespace tarnwick {
namespace {

namespace ws = platform::window_shell;
using namespace std::chrono_literals;

constexpr const char* kSuite = "setup";
constexpr const char* kAlias = "tw-stage";

class SetupSsh : public transports::ssh::testing::TestSshdSuite {
 protected:
  static void SetUpTestSuite() {
    start_sshd(kSuite);
    if (!sshd().up()) return;
    auto session = sshd().on_host(kAlias, {"tmux", "new-session", "-d", "-s", "twsetup", "-x",
                                           "100", "-y", "30", "'exec cat'"});
    if (!session.succeeded()) sshd().fail("tmux did not start on the test host: " + session.stderr);
  }
  static void TearDownTestSuite() {
    if (sshd().up()) (void)sshd().on_host(kAlias, {"tmux", "kill-server"});
    stop_sshd();
  }

  // The setup on the test's folders, its SSH lanes on the test sshd; the core's handle.
  core::CoreHandle run_setup(shell::ProcessTasks& tasks) {
    shell::SetupEnvironment env = shell::testing::test_environment(root_.path() / "tmux");
    env.ssh = sshd().runner();
    env.ssh_input = sshd().input_runner();
    EXPECT_TRUE(shell::run_setup(app_, std::move(env), tasks));
    return *app_.try_state<core::CoreHandle>();
  }
  void stop(shell::ProcessTasks& tasks) {
    (*app_.try_state<std::shared_ptr<transports::ssh::SshMasters>>())
        ->teardown(sshd().exit_runner());
    tasks.stop();
  }
  static bool lists_remote_pane(const std::vector<core::SessionEntry>& rows) {
    for (const auto& row : rows) {
      if (row.key.transport == core::Transport::SshTmux && row.remote_host &&
          row.remote_host->alias == kAlias) {
        return true;
      }
    }
    return false;
  }

  static ws::FakeShellOptions with_commands(ws::FakeShellOptions options) {
    shell::CommandBodies bodies;
    shell::register_commands(bodies);
    options.hooks.invoke = shell::CommandDispatcher(std::move(bodies)).handler();
    return options;
  }

  ws::InvokeResult call(const std::string& command) {
    return app_.invoke_and_wait("settings", command, support::Json::object({{"alias", kAlias}}));
  }

  // The snapshot once `done` holds for it, polled for up to a minute.
  template <typename Done>
  std::optional<core::AppSnapshot> wait_for(const core::CoreHandle& core, Done done) {
    for (int i = 0; i < 1200; ++i) {
      auto snapshot = core.snapshot();
      if (!snapshot) return std::nullopt;
      if (done(*snapshot)) return snapshot;
      std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
  }

  support::TestFolder root_;
  ws::FakeAppHandle app_{with_commands(ws::FakeShellOptions::with_folders(
      root_.path() / "data", root_.path() / "cache", root_.path() / "run"))};
};

// The check's report starts a remote scan at once, which replaces the master the check
// left unverified while the sweep may be running through it.
TEST_F(SetupSsh, ACheckAndASweepThroughTheAssembledLanesLandOnTheHostsRows) {
  shell::SetupEnvironment env = shell::testing::test_environment(root_.path() / "tmux");
  env.ssh = sshd().runner();
  env.ssh_input = sshd().input_runner();
  shell::ProcessTasks tasks;
  ASSERT_TRUE(shell::run_setup(app_, std::move(env), tasks));
  const core::CoreHandle core = *app_.try_state<core::CoreHandle>();
  ASSERT_EQ(call("add_remote_host"), ws::InvokeResult::resolved(nullptr));

  // The second call comes while ssh is still connecting for the first.
  EXPECT_EQ(call("check_remote_host"), ws::InvokeResult::resolved("started"));
  EXPECT_EQ(call("check_remote_host"), ws::InvokeResult::resolved("alreadyChecking"));
  const auto checked = wait_for(core, [](const core::AppSnapshot& snapshot) {
    for (const auto& row : snapshot.remote_host_checks) {
      if (row.alias == kAlias &&
          !std::holds_alternative<core::RemoteCheckState::Checking>(row.state.value)) {
        return true;
      }
    }
    return false;
  });
  ASSERT_TRUE(checked) << "the check's report never reached the core";
  for (const auto& row : checked->remote_host_checks) {
    if (row.alias != kAlias) continue;
    EXPECT_TRUE(std::holds_alternative<core::RemoteCheckState::Connected>(row.state.value))
        << row.to_json().dump();
  }

  EXPECT_EQ(call("sweep_remote_host"), ws::InvokeResult::resolved(nullptr));
  const auto swept = wait_for(core, [](const core::AppSnapshot& snapshot) {
    for (const auto& row : snapshot.remote_host_health) {
      if (row.alias == kAlias && row.last_cleanup) return true;
    }
    return false;
  });
  ASSERT_TRUE(swept) << "the sweep's report never reached the core";
  for (const auto& row : swept->remote_host_health) {
    if (row.alias != kAlias) continue;
    EXPECT_FALSE(row.last_failure.has_value()) << row.to_json().dump();
  }

  (*app_.try_state<std::shared_ptr<transports::ssh::SshMasters>>())->teardown(sshd().exit_runner());
  tasks.stop();
}

// Adding the host scans it: its pane is listed with no Drop, no check and no list opened.
TEST_F(SetupSsh, AnAddedHostsPanesAreListedWithoutADrop) {
  shell::ProcessTasks tasks;
  const core::CoreHandle core = run_setup(tasks);
  ASSERT_EQ(call("add_remote_host"), ws::InvokeResult::resolved(nullptr));
  const auto listed = wait_for(
      core, [](const core::AppSnapshot& snapshot) { return lists_remote_pane(snapshot.sessions); });
  EXPECT_TRUE(listed) << "the added host's pane was never listed";
  stop(tasks);
}

// A run that starts with the host configured scans it at once: a Drop begun before that
// scan answers lists the host's pane once it does, without a second Drop.
TEST_F(SetupSsh, TheFirstDropOfARunListsTheConfiguredHostsPanes) {
  core::Settings settings;
  settings.remote_hosts = {core::RemoteHostConfig{kAlias, std::nullopt, "2024-05-01T10:00:00Z"}};
  auto dir = persistence::DomainDir::open(root_.path() / "data");
  ASSERT_TRUE(dir);
  ASSERT_TRUE(persistence::atomic_write::save<persistence::SettingsFile>(
      **dir, settings, persistence::DirectoryFlush::Skip));

  shell::ProcessTasks tasks;
  const core::CoreHandle core = run_setup(tasks);
  const auto begun = core.begin_drop("cap-first", "2024-05-01T10:00:01Z");
  ASSERT_TRUE(begun && std::holds_alternative<core::DropStart::Started>(begun->value));
  const auto listed = wait_for(core, [](const core::AppSnapshot& snapshot) {
    if (!snapshot.active_drop) return false;
    std::vector<core::SessionEntry> rows;
    for (const auto& candidate : snapshot.active_drop->candidates) rows.push_back(candidate.entry);
    return lists_remote_pane(rows);
  });
  EXPECT_TRUE(listed) << "the first Drop never listed the configured host's pane";
  (void)core.cancel_drop_if(std::nullopt, "2024-05-01T10:00:02Z");
  stop(tasks);
}

}  // namespace
}  // namespace tarnwick
