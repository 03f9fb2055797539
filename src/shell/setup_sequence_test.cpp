// The setup on the in-memory shell: the order of its steps, the five documents that
// cannot be read, and what a run without a data folder still starts.
#include "src/shell/setup_sequence.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/actor/core_handle.hpp"
#include "platform/window_shell/fake_app_handle.hpp"
#include "src/capture/capture_session.hpp"
#include "src/shell/environment_report_gate.hpp"
#include "src/shell/setup_test_env.hpp"
#include "src/shell/startup_state.hpp"
#include "src/transports/ssh/ssh_masters.hpp"
#include "support/test_folder.hpp"

namespace tarnwick::shell {
namespace {

namespace ws = platform::window_shell;

ws::FakeShellOptions folders_in(const support::TestFolder& root) {
  return ws::FakeShellOptions::with_folders(root.path() / "data", root.path() / "cache");
}

TEST(SetupSequenceTest, RunsEveryStepInOrderAndNamesThoseNotBuiltYet) {
  support::TestFolder root;
  auto steps = std::make_shared<testing::StepRecord>();
  ws::FakeAppHandle app(folders_in(root));
  // Onboarding was completed in an earlier run.
  std::filesystem::create_directories(root.path() / "data");
  std::ofstream(root.path() / "data" / "first-run-report.json")
      << R"({"schemaVersion":2,"acknowledgedAt":"2026-01-02T03:04:05.678+01:00","step":"done"})";
  ProcessTasks tasks;
  ASSERT_TRUE(run_setup(app, testing::test_environment(root.path() / "tmux", steps), tasks));
  const std::vector<std::string> expected = {
      "1 activation policy",
      "2 developer experiment (not built yet)",
      "3 reduced transparency (not built yet)",
      "4 data folder",
      "5 settings",
      "6 diagnostic log",
      "7 aliases",
      "8 pruning of manual agent designations",
      "9 last target",
      "10 session slots",
      "11 history",
      "12 capture store",
      "13 legacy capture names",
      "14 start-up notices",
      "15 telemetry queue",
      "16 core built",
      "17-19 menu-bar item",
      "20 core actor",
      "21 telemetry adapter",
      "22 permissions adapter",
      "23 SSH adapters",
      "24 activation hook",
      "25 toast driver",
      "26 HUD window and driver",
      "27 onboarding gate",
      "27 onboarding driver (not built yet)",
      "28 menu-bar driver",
      "28 theme follower",
      "28 diagnostic-log driver",
      "28 snapshot bridge",
      "29 storage worker",
      "30 request router",
      "30 tmux scan lane",
      "30 cmux lanes (not built yet)",
      "30 detect-only lane (not built yet)",
      "30 tmux injection lanes",
      "30 SSH tmux injection lanes",
      "31 watchdogs",
      "32 scan-schedule and drop-deadline drivers",
      "33 core handle managed",
      "34 run marker",
      "35 capture session",
      "36 global shortcuts (not built yet)",
      "37 update driver (not started without an update host)",
  };
  EXPECT_EQ(steps->steps(), expected);

  // What the steps leave managed, and the application as an accessory.
  EXPECT_EQ(app.desktop().activation_policy(), platform::ActivationPolicy::Accessory);
  EXPECT_TRUE(app.tray().item("tarnwick").has_value());
  EXPECT_NE(app.try_state<core::CoreHandle>(), nullptr);
  EXPECT_NE(app.try_state<std::shared_ptr<transports::ssh::SshMasters>>(), nullptr);
  EXPECT_NE(app.try_state<std::shared_ptr<capture::CaptureSession>>(), nullptr);
  ASSERT_NE(app.try_state<EnvironmentReportGate>(), nullptr);
  EXPECT_EQ(app.try_state<EnvironmentReportGate>()->step(), 3);
  EXPECT_TRUE(std::filesystem::exists(root.path() / "data" / "run-marker.json"));
  tasks.stop();
}

// A menu-bar step that fails fails the setup before anything is started or managed.
TEST(SetupSequenceTest, AFailingMenuBarStepFailsTheSetupBeforeAnythingStarts) {
  support::TestFolder root;
  ws::FakeAppHandle app(folders_in(root));
  SetupEnvironment env = testing::test_environment(root.path() / "tmux");
  env.menu_bar.install = [](ws::AppHandle&, tray::CaptureActions) -> ws::ShellResult {
    return support::unexpected(std::string("the icon could not be decoded"));
  };
  ProcessTasks tasks;
  auto result = run_setup(app, std::move(env), tasks);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "the icon could not be decoded");
  EXPECT_EQ(tasks.size(), 0u);
  EXPECT_EQ(app.try_state<core::CoreHandle>(), nullptr);
}

// Without a data folder the application still starts: one unavailable-data-folder entry
// and nothing else, no capture session, no run marker, onboarding at its first step.
TEST(SetupSequenceTest, WithoutADataFolderTheRunStartsWithOneHealthEntry) {
  support::TestFolder root;
  ws::FakeAppHandle app(ws::FakeShellOptions::with_folders(std::nullopt, root.path() / "cache"));
  ProcessTasks tasks;
  ASSERT_TRUE(run_setup(app, testing::test_environment(root.path() / "tmux"), tasks));
  const auto* core = app.try_state<core::CoreHandle>();
  ASSERT_NE(core, nullptr);
  auto snapshot = core->snapshot();
  ASSERT_TRUE(snapshot);
  ASSERT_EQ(snapshot->health.size(), 1u);
  EXPECT_EQ(snapshot->health[0].kind, core::HealthKind::StorageUnavailable);
  EXPECT_EQ(app.try_state<std::shared_ptr<capture::CaptureSession>>(), nullptr);
  EXPECT_EQ(app.try_state<EnvironmentReportGate>()->dir(), nullptr);
  ASSERT_EQ(app.notifications().size(), 1u);
  EXPECT_EQ(app.notifications()[0].title, "Tarnwick cannot save anything this session");
  tasks.stop();
}

// Only a document that cannot be read at all sets its flag; the degradation names it and
// its own line (or none) is written.
TEST(SetupSequenceTest, EachUnreadableDocumentGivesExactlyItsFlagDegradationAndLine) {
  struct Case {
    std::string file;
    std::optional<std::string> line;  // the line's start; none: the document has no line
    bool persistence::UnreadableAtStart::*flag;
  };
  const std::vector<std::string> all_lines = {
      "tarnwick: could not read stored settings: ",
      "tarnwick: could not read stored agent designations: ",
      "tarnwick: could not read the Drop History: "};
  const Case cases[] = {
      {"settings.json", all_lines[0], &persistence::UnreadableAtStart::settings},
      {"aliases.json", all_lines[1], &persistence::UnreadableAtStart::aliases},
      // Neither slot nor last target has a line of its own.
      {"last-target.json", std::nullopt, &persistence::UnreadableAtStart::last_target},
      {"session-slots.json", std::nullopt, &persistence::UnreadableAtStart::session_slots},
      {"history.json", all_lines[2], &persistence::UnreadableAtStart::history},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.file);
    support::TestFolder root;
    // A folder in place of the document cannot be read, and is left where it is.
    std::filesystem::create_directories(root.path() / "data" / row.file);
    ws::FakeAppHandle app(folders_in(root));
    ::testing::internal::CaptureStderr();
    StartupState state = restore_state(app, testing::test_environment(root.path() / "tmux"));
    const std::string lines = ::testing::internal::GetCapturedStderr();

    persistence::UnreadableAtStart expected;
    expected.*row.flag = true;
    EXPECT_EQ(state.unreadable.settings, expected.settings);
    EXPECT_EQ(state.unreadable.aliases, expected.aliases);
    EXPECT_EQ(state.unreadable.last_target, expected.last_target);
    EXPECT_EQ(state.unreadable.session_slots, expected.session_slots);
    EXPECT_EQ(state.unreadable.history, expected.history);
    ASSERT_EQ(state.boot.degradations.size(), 1u);
    EXPECT_EQ(state.boot.degradations[0],
              core::StorageDegradation{core::StorageDegradation::FileUnreadable{row.file}});
    EXPECT_TRUE(state.boot.recoveries.empty());
    for (const auto& line : all_lines) {
      EXPECT_EQ(lines.find(line) != std::string::npos, row.line == line) << lines;
    }
    EXPECT_TRUE(std::filesystem::is_directory(root.path() / "data" / row.file));
    // Never written back while it cannot be read.
    if (row.file == "history.json") {
      EXPECT_FALSE(state.boot.save_history);
    }
  }
}

// A corrupt settings file is set aside: a recovery naming its backup, not a degradation.
TEST(SetupSequenceTest, ACorruptSettingsFileIsARecoveryNamingItsBackup) {
  support::TestFolder root;
  std::filesystem::create_directories(root.path() / "data");
  std::ofstream(root.path() / "data" / "settings.json") << "{not json";
  ws::FakeAppHandle app(folders_in(root));
  StartupState state = restore_state(app, testing::test_environment(root.path() / "tmux"));
  EXPECT_TRUE(state.boot.degradations.empty());
  ASSERT_EQ(state.boot.recoveries.size(), 1u);
  EXPECT_EQ(state.boot.recoveries[0].backup, (root.path() / "data" / "settings.json.bak").string());
  ASSERT_EQ(app.notifications().size(), 1u);
  EXPECT_EQ(app.notifications()[0].title, "Tarnwick could not read settings.json");
  EXPECT_NE(app.notifications()[0].body.find("settings.json.bak"), std::string::npos);
}

}  // namespace
}  // namespace tarnwick::shell
