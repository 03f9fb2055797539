// The setup on the in-memory shell: the order of its steps, the five documents that
// cannot be read, and what a run without a data folder still starts.
#include "src/shell/setup_sequence.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/actor/loop/core_build.hpp"
#include "core/actor/loop/core_handle.hpp"
#include "core/model/permissions/permission_entry.hpp"
#include "core/model/sessions/scan_result.hpp"
#include "platform/window_shell/fake_app_handle.hpp"
#include "src/capture/capture_session.hpp"
#include "src/commands/rescan_sessions.hpp"
#include "src/permissions/scripted_tcc_backend.hpp"
#include "src/shell/environment_report_gate.hpp"
#include "src/shell/setup_test_env.hpp"
#include "src/shell/startup_state.hpp"
#include "src/shortcuts/managed_shortcuts.hpp"
#include "src/transports/ghostty/ghostty_wording.hpp"
#include "src/transports/ssh/ssh_masters.hpp"
#include "src/windows/accessibility_display.hpp"
#include "src/windows/spike_hud_a11y.hpp"
#include "support/json.hpp"
#include "support/json_parse.hpp"
#include "support/rfc3339.hpp"
#include "support/test_folder.hpp"

namespace tarnwick::shell {
namespace {

namespace ws = platform::window_shell;

ws::FakeShellOptions folders_in(const support::TestFolder& root) {
  return ws::FakeShellOptions::with_folders(root.path() / "data", root.path() / "cache",
                                            root.path() / "run");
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
      "2 developer experiment",
      "3 reduced transparency",
      "4 data folder",
      "5 settings",
      "6 diagnostic log",
      "6 run marker",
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
      "27 onboarding driver",
      "28 menu-bar driver",
      "28 theme follower",
      "28 diagnostic-log driver",
      "28 snapshot bridge",
      "29 storage worker",
      "30 request router",
      "30 tmux scan lane",
      "30 cmux scan lane",
      "30 detect-only lane",
      "30 tmux injection lanes",
      "30 SSH tmux injection lanes",
      "30 cmux injection lanes",
      "31 watchdogs",
      "32 scan-schedule and drop-deadline drivers",
      "33 core handle managed",
      "34 start-up task",
      "35 capture session",
      "36 global shortcuts",
      "37 update driver (not started without an update host)",
  };
  EXPECT_EQ(steps->steps(), expected);

  // What the steps leave managed, and the application as an accessory.
  EXPECT_EQ(app.desktop().activation_policy(), platform::ActivationPolicy::Accessory);
  // Managed for the experiment's commands even though the experiment is off.
  EXPECT_NE(app.try_state<windows::spike_hud_a11y::SpikeState>(), nullptr);
  EXPECT_FALSE(windows::spike_hud_a11y::harness_active());
  EXPECT_TRUE(windows::accessibility_display::observer_class_registered());
  EXPECT_TRUE(app.tray().item("tarnwick").has_value());
  EXPECT_NE(app.try_state<core::CoreHandle>(), nullptr);
  // Only tmux and SSH are driven here, so a rescan asks for no terminal's permission;
  // agents in other terminals are listed by the detect-only lane.
  ASSERT_NE(app.try_state<core::ScanLanes>(), nullptr);
  EXPECT_FALSE(app.try_state<core::ScanLanes>()->apple_terminal);
  EXPECT_FALSE(app.try_state<core::ScanLanes>()->iterm2);
  EXPECT_FALSE(app.try_state<core::ScanLanes>()->ghostty);
  EXPECT_TRUE(app.try_state<core::ScanLanes>()->detect_only);
  EXPECT_NE(app.try_state<std::shared_ptr<transports::ssh::SshMasters>>(), nullptr);
  EXPECT_NE(app.try_state<std::shared_ptr<capture::CaptureSession>>(), nullptr);
  ASSERT_NE(app.try_state<EnvironmentReportGate>(), nullptr);
  EXPECT_EQ(app.try_state<EnvironmentReportGate>()->step(), 3);
  EXPECT_TRUE(std::filesystem::exists(root.path() / "data" / "run-marker.json"));
  // Without plutil nothing is refused on macOS's account: all three shortcuts register.
  EXPECT_NE(app.try_state<std::shared_ptr<shortcuts::ManagedShortcuts>>(), nullptr);
  EXPECT_EQ(app.hot_keys().registered(),
            (std::vector<std::string>{"Alt+Command+4", "Alt+Command+P", "Control+Alt+Command+D"}));
  tasks.stop();
}

// The onboarding window opens at a first start, and neither at a later start after
// onboarding was completed nor at a rescan then: on Linux nothing needs the user's answer.
// Stopping the run is the onboarding driver's answer: the core closes its snapshot cell,
// and the driver acts on the last snapshot before it learns that none follows.
TEST(SetupSequenceTest, OnlyAFirstStartOpensTheOnboardingWindow) {
  struct Case {
    const char* why;
    bool completed_before;
    bool opened;
  };
  const Case cases[] = {
      // Shows that the driver has looked at the snapshots by the time the run is stopped.
      {"a first start", false, true},
      {"a later start after onboarding was completed, and a rescan", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    support::TestFolder root;
    ws::FakeAppHandle app(folders_in(root));
    if (c.completed_before) {
      std::filesystem::create_directories(root.path() / "data");
      std::ofstream(root.path() / "data" / "first-run-report.json")
          << R"({"schemaVersion":2,"acknowledgedAt":"2026-01-02T03:04:05.678+01:00","step":"done"})";
    }
    ProcessTasks tasks;
    ASSERT_TRUE(run_setup(app, testing::test_environment(root.path() / "tmux"), tasks));
    const auto* core = app.try_state<core::CoreHandle>();
    const auto* lanes = app.try_state<core::ScanLanes>();
    ASSERT_TRUE(core != nullptr && lanes != nullptr);
    EXPECT_TRUE(commands::rescan_sessions(*core, *lanes).has_value());
    tasks.stop();
    EXPECT_EQ(app.has_window("onboarding"), c.opened);
  }
}

// A plutil that says macOS keeps ⌥⌘4: the capture shortcut is not registered, the user is
// told twice on standard error and by a standing health entry, the other two register,
// and the registry is managed with the failure.
TEST(SetupSequenceTest, AChordMacOsReservesIsReportedAndTheOthersRegister) {
  support::TestFolder root;
  ws::FakeAppHandle app(folders_in(root));
  SetupEnvironment env = testing::test_environment(root.path() / "tmux");
  env.reserved_chords.plutil =
      root.write("bin/plutil",
                 "#!/bin/sh\necho '{\"AppleSymbolicHotKeys\":{\"60\":{\"enabled\":true,\"value\":"
                 "{\"type\":\"standard\",\"parameters\":[52,21,1572864]}}}}'\n",
                 std::filesystem::perms::owner_all);
  env.reserved_chords.home = [home = root.path().string()] {
    return std::optional<std::string>(home);
  };
  // A display without an X server: the shortcuts stay on the launcher page.
  env.desktop_display = ":1999";
  ProcessTasks tasks;
  ::testing::internal::CaptureStderr();
  const auto result = run_setup(app, std::move(env), tasks);
  const std::string lines = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(result);
  const std::string message =
      "Tarnwick did not register ⌥⌘4, the keyboard shortcut that starts a region capture, because "
      "macOS uses ⌥⌘4 for “a macOS keyboard shortcut”. Pressing it runs the macOS shortcut "
      "instead.";
  const std::string user_action =
      "To use ⌥⌘4 in Tarnwick, turn off “a macOS keyboard shortcut” in System Settings > "
      "Keyboard > Keyboard Shortcuts, then quit Tarnwick from the menu bar icon and start it "
      "again.";
  EXPECT_NE(lines.find("tarnwick: the X display :1999 could not be opened; the global shortcuts "
                       "answer only on the launcher page\n"),
            std::string::npos)
      << lines;
  EXPECT_NE(lines.find("tarnwick: could not register the ⌥⌘4 shortcut starts a region capture "
                       "(CaptureRegion, owned by Story 1.8 (region capture)): reserved by macOS "
                       "symbolic hot key 60 (a macOS keyboard shortcut)\ntarnwick: " +
                       message + " " + user_action + "\n"),
            std::string::npos)
      << lines;
  EXPECT_EQ(app.hot_keys().registered(),
            (std::vector<std::string>{"Alt+Command+P", "Control+Alt+Command+D"}));
  EXPECT_EQ(shortcuts::read_registry(app,
                                     [](const shortcuts::ShortcutRegistry& registry) {
                                       return std::pair(registry.registered.size(),
                                                        registry.failures.size());
                                     }),
            std::optional(std::pair(std::size_t{2}, std::size_t{1})));

  const auto* core = app.try_state<core::CoreHandle>();
  ASSERT_NE(core, nullptr);
  std::optional<core::HealthEntry> entry;
  for (int i = 0; i < 500 && !entry; ++i) {
    if (auto snapshot = core->snapshot()) {
      for (const auto& health : snapshot->health) {
        if (health.kind == core::HealthKind::ShortcutUnavailable) entry = health;
      }
    }
    if (!entry) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(entry) << "no shortcutUnavailable entry";
  EXPECT_EQ(entry->message, message);
  EXPECT_EQ(entry->user_action, user_action);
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
  // A run that refused to start did not end abnormally.
  EXPECT_FALSE(std::filesystem::exists(root.path() / "data" / "run-marker.json"));
}

// The run marker is this run's before the history and the capture index are read, which
// on large files takes seconds: a run killed while it loads them is reported at the next
// start. The marker a killed run left is still told.
TEST(SetupSequenceTest, TheRunMarkerIsWrittenBeforeTheLargeDocumentsAreRead) {
  support::TestFolder root;
  ws::FakeAppHandle app(folders_in(root));
  const std::string left = R"({"schemaVersion":1,"startedAt":"2026-01-02T03:04:05.678+01:00"})";
  const std::filesystem::path marker = root.write("data/run-marker.json", left);
  SetupEnvironment env = testing::test_environment(root.path() / "tmux");
  std::vector<std::pair<std::string, bool>> replaced_at;  // the setup's own thread only
  env.trace = [&](std::string_view step) {
    if (step == "11 history" || step == "12 capture store") {
      std::ifstream in(marker);
      const std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      replaced_at.emplace_back(step, !now.empty() && now != left);
    }
  };
  ProcessTasks tasks;
  ::testing::internal::CaptureStderr();
  const auto result = run_setup(app, std::move(env), tasks);
  const std::string lines = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(result);
  EXPECT_EQ(replaced_at, (std::vector<std::pair<std::string, bool>>{{"11 history", true},
                                                                    {"12 capture store", true}}));
  const auto told = lines.find("tarnwick: previous run ended abnormally\n");
  EXPECT_NE(told, std::string::npos) << lines;
  EXPECT_LT(told, lines.find("tarnwick: capture index loaded")) << lines;
  tasks.stop();
}

// A lane stood in for is scheduled, asked its permission ticket and handed its scans,
// and a lane not named is none of these; the scans it answers settle its standing.
TEST(SetupSequenceTest, StandInLanesAreScheduledAndServedAsWhereTheirAdaptersRun) {
  support::TestFolder root;
  ws::FakeAppHandle app(folders_in(root));
  SetupEnvironment env = testing::test_environment(root.path() / "tmux");
  struct Served {
    std::mutex mutex;
    std::vector<core::Transport> transports;
  };
  auto served = std::make_shared<Served>();
  StandInScanLanes stand_in;
  stand_in.lanes = core::ScanLanes{false, false, true, false, false};
  stand_in.serve = [served, clock = env.clock](
                       std::stop_token, core::Transport transport,
                       transports::router::LaneReceiver<core::ScanRequest> requests,
                       core::CoreHandle core) {
    while (auto request = requests.receive()) {
      {
        std::lock_guard lock(served->mutex);
        served->transports.push_back(request->transport);
      }
      core::ScanResult result;
      result.sessions = std::vector<core::SessionFact>{};
      result.observed_at = clock->now();
      result.epoch = request->epoch;
      result.transport = transport;
      result.socket_count = 1;
      core.report_scan_outcome(request->token, request->revision, std::move(result));
    }
  };
  env.stand_in_scan_lanes = std::move(stand_in);
  // iTerm2 is running and its consent is not known yet: the in-app question stays open.
  auto probes = std::make_shared<permissions::terminal_tcc::ScriptedTccBackend>();
  probes->set_inspection(
      0, {{permissions::terminal_tcc::TccInspection::Kind::NeedsConsentOrDenied, 0}, -1744});
  env.permissions = probes;
  ProcessTasks tasks;
  ASSERT_TRUE(run_setup(app, std::move(env), tasks));
  ASSERT_NE(app.try_state<core::ScanLanes>(), nullptr);
  EXPECT_TRUE(app.try_state<core::ScanLanes>()->iterm2);
  EXPECT_FALSE(app.try_state<core::ScanLanes>()->ghostty);
  const core::CoreHandle core = *app.try_state<core::CoreHandle>();

  auto eventually = [](auto holds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!holds() && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return holds();
  };
  EXPECT_TRUE(eventually([&] {
    auto standings = core.environment_standing();
    if (!standings) return false;
    for (const auto& standing : *standings) {
      if (standing.transport == core::Transport::Iterm2) return standing.settled_seq > 0;
    }
    return false;
  }));
  {
    std::lock_guard lock(served->mutex);
    ASSERT_FALSE(served->transports.empty());
    for (core::Transport transport : served->transports) {
      EXPECT_EQ(transport, core::Transport::Iterm2);
    }
  }
  // The start-up ticket opens the in-app question for iTerm2 and for no other terminal.
  auto iterm2_asked = [&] {
    auto snapshot = core.snapshot();
    return snapshot &&
           snapshot->permissions.get(core::PermissionRequirement::Iterm2Automation).prompt;
  };
  ASSERT_TRUE(eventually(iterm2_asked));
  const auto snapshot = core.snapshot();
  ASSERT_TRUE(snapshot);
  for (const core::PermissionEntry& entry : snapshot->permissions) {
    if (entry.requirement == core::PermissionRequirement::Iterm2Automation) continue;
    EXPECT_FALSE(entry.prompt.has_value()) << core::to_json(entry).dump();
  }
  tasks.stop();
}

// Ghostty has no lane on Linux: the core is booted without one, none of the Ghostty
// lanes' threads runs, and however many scan ticks pass no Ghostty scan is dispatched
// (one would be dropped by the router and settle as unanswered).
TEST(SetupSequenceTest, OnLinuxNoGhosttyLaneRunsAndNoGhosttyScanIsDispatched) {
  support::TestFolder root;
  ws::FakeAppHandle app(folders_in(root));
  SetupEnvironment env = testing::test_environment(root.path() / "tmux");
  const auto clock = env.clock;
  ProcessTasks tasks;
  ASSERT_TRUE(run_setup(app, std::move(env), tasks));
  ASSERT_NE(app.try_state<core::ScanLanes>(), nullptr);
  EXPECT_FALSE(app.try_state<core::ScanLanes>()->ghostty);

  const auto& wording = transports::ghostty::kGhosttyWording;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    EXPECT_NE(name, wording.scan_thread);
    EXPECT_NE(name, wording.probe_thread);
    EXPECT_NE(name, wording.act_thread);
  }

  const core::CoreHandle core = *app.try_state<core::CoreHandle>();
  const support::MonotonicInstant start = clock->monotonic_now();
  for (int tick = 1; tick <= 4; ++tick) {
    ASSERT_TRUE(core.scan_tick(start + std::chrono::minutes(10 * tick)).has_value());
  }
  const auto standings = core.environment_standing();
  ASSERT_TRUE(standings.has_value());
  for (const auto& standing : *standings) {
    if (standing.transport != core::Transport::Ghostty) continue;
    EXPECT_EQ(standing.scan.state, core::ScanStanding::State::NotYet);
    EXPECT_EQ(standing.settled_seq, 0u);
  }
  tasks.stop();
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

// The update driver starts only in a build with a channel: without one no thread is
// kept for it and nothing is ever checked. A channel whose host makes no URL fails its
// first check at once, without a request, which shows that the driver ran.
TEST(SetupSequenceTest, OnlyABuildWithAnUpdateChannelStartsTheUpdateDriver) {
  struct Case {
    const char* why;
    std::optional<updater::UpdateChannel> channel;
    std::optional<std::string> problem;
  };
  const Case cases[] = {
      {"no channel", std::nullopt, std::nullopt},
      {"a channel", updater::UpdateChannel{"bad host", "key", "TESTTEAM01"},
       "Invalid updater endpoint."},
  };
  std::optional<std::size_t> threads_without;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    support::TestFolder root;
    ws::FakeAppHandle app(folders_in(root));
    ProcessTasks tasks;
    auto env = testing::test_environment(root.path() / "tmux");
    env.update.channel = c.channel;
    bool markers_kept = false;
    env.update.keep_build_markers = [&markers_kept] { markers_kept = true; };
    ASSERT_TRUE(run_setup(app, std::move(env), tasks));
    const auto* core = app.try_state<core::CoreHandle>();
    ASSERT_NE(core, nullptr);
    auto update_problem = [&]() -> std::optional<std::string> {
      const auto snapshot = core->snapshot();
      for (const auto& entry : snapshot->health) {
        if (entry.kind == core::HealthKind::UpdaterFailed) return entry.message;
      }
      return std::nullopt;
    };
    if (c.problem) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!update_problem() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      EXPECT_TRUE(markers_kept);
      ASSERT_TRUE(threads_without);
      EXPECT_EQ(tasks.size(), *threads_without + 1);
    } else {
      threads_without = tasks.size();
      EXPECT_FALSE(markers_kept);
    }
    EXPECT_EQ(update_problem(), c.problem);
    tasks.stop();
  }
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

// A designation made yesterday outlives the start; one from 2020, past the 180 days, is
// dropped, said so on standard error, and the document is written back without it.
TEST(SetupSequenceTest, TheStartPrunesOnlyDesignationsPastTheRetentionBound) {
  support::TestFolder root;
  const std::string yesterday = support::format_rfc3339(
      std::chrono::system_clock::now() - std::chrono::hours(24), std::chrono::seconds(0));
  const support::Json stored = {
      {"schemaVersion", 1},
      {"manualAgents",
       {{"tmux:main:%1", {{"agent", "codex"}, {"designatedAt", yesterday}}},
        {"tmux:main:%2", {{"agent", "claudeCode"}, {"designatedAt", "2020-03-01T10:00:00Z"}}}}}};
  root.write("data/aliases.json", stored.dump());
  ws::FakeAppHandle app(folders_in(root));
  ProcessTasks tasks;
  ::testing::internal::CaptureStderr();
  const auto result = run_setup(app, testing::test_environment(root.path() / "tmux"), tasks);
  const std::string lines = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(result);
  EXPECT_NE(lines.find("tarnwick: startup cleanup dropped 1 manual agent designation(s) (1 past "
                       "the retention bound, 0 over the count bound)\n"),
            std::string::npos)
      << lines;

  const support::Json kept = {{"tmux:main:%1", {{"agent", "codex"}, {"designatedAt", yesterday}}}};
  auto written = [&]() -> support::Json {
    std::ifstream in(root.path() / "data" / "aliases.json");
    auto parsed = support::parse_json(std::string(std::istreambuf_iterator<char>(in), {}));
    return parsed ? (*parsed)["manualAgents"] : support::Json();
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (written() != kept && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(written(), kept);
  tasks.stop();
}

// A document that cannot be used is set aside: a recovery naming its backup, not a
// degradation, and one desktop notice saying what Tarnwick started with instead. The
// capture index is announced like the documents before it.
TEST(SetupSequenceTest, EachSetAsideDocumentIsARecoveryWithItsNotice) {
  struct Case {
    std::string file;
    std::size_t size;  // a file of this many blank bytes; 0: the text "{not json"
    std::string title;
    std::string says;
  };
  const Case cases[] = {
      {"settings.json", 0, "Tarnwick could not read settings.json",
       "so it started with default settings."},
      // Past the history's bound; the file is never read, only moved.
      {"history.json", (24u << 20) + 1, "Tarnwick could not read history.json",
       "larger than the 24 MiB it reads, so it started with no Recent Drops."},
      {"captures.json", 0, "Tarnwick could not read captures.json",
       "so it started with an empty capture list."},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.file);
    support::TestFolder root;
    std::filesystem::create_directories(root.path() / "data");
    const auto path = root.path() / "data" / row.file;
    if (row.size == 0) {
      std::ofstream(path) << "{not json";
    } else {
      std::ofstream(path).close();
      std::filesystem::resize_file(path, row.size);
    }
    ws::FakeAppHandle app(folders_in(root));
    ::testing::internal::CaptureStderr();
    StartupState state = restore_state(app, testing::test_environment(root.path() / "tmux"));
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(state.boot.degradations.empty());
    ASSERT_EQ(state.boot.recoveries.size(), 1u);
    EXPECT_EQ(state.boot.recoveries[0].file_name, row.file);
    EXPECT_EQ(state.boot.recoveries[0].backup, path.string() + ".bak");
    EXPECT_EQ(std::filesystem::file_size(path.string() + ".bak"), row.size == 0 ? 9 : row.size);
    EXPECT_NE(state.boot.recoveries[0].message().find(row.says), std::string::npos)
        << state.boot.recoveries[0].message();
    ASSERT_EQ(app.notifications().size(), 1u);
    EXPECT_EQ(app.notifications()[0].title, row.title);
    EXPECT_NE(app.notifications()[0].body.find(row.says), std::string::npos);
    EXPECT_NE(app.notifications()[0].body.find(path.string() + ".bak"), std::string::npos);
  }
}

}  // namespace
}  // namespace tarnwick::shell
