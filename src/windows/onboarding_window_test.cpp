// The onboarding window on the in-memory shell, with the real core on its own thread and
// the onboarding gate over a temporary data folder: the driver's decisions, the window
// opening on a first run, completion hiding it for good, new prompts bringing it
// forward while terminals that are not running do not, the close handler at each step
// and a build failure retried.

#include "src/windows/onboarding_window.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>

#include "core/actor/loop/running_core_fixture.hpp"
#include "platform/window_shell/fake_app_handle.hpp"
#include "src/commands/complete_onboarding.hpp"
#include "src/permissions/permission_adapter.hpp"
#include "src/permissions/scripted_tcc_backend.hpp"
#include "src/persistence/domain_dir.hpp"
#include "src/shell/command_dispatcher.hpp"
#include "src/shell/environment_report_gate.hpp"
#include "src/shell/lifecycle.hpp"
#include "src/windows/onboarding_driver.hpp"
#include "support/json.hpp"
#include "support/json_parse.hpp"
#include "support/test_folder.hpp"

namespace tarnwick::windows::onboarding_window {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
namespace ws = platform::window_shell;

bool onboarding_eventually(const std::function<bool()>& done) {
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

core::PermissionEntry entry_of(core::PermissionRequirement requirement, core::PermissionState state,
                               bool reason, bool prompt, std::string prompt_id = "prompt-1") {
  core::PermissionEntry entry = core::PermissionEntry::initial(requirement);
  entry.state = state;
  if (reason) entry.reason = "macOS denied this permission. You can change it in System Settings.";
  if (prompt) entry.prompt = core::PermissionPrompt{std::move(prompt_id)};
  return entry;
}

core::AppSnapshot with_entries(std::vector<core::PermissionEntry> entries) {
  core::AppSnapshot snapshot;
  for (core::PermissionEntry& entry : entries) {
    snapshot.permissions.get(entry.requirement) = std::move(entry);
  }
  return snapshot;
}

TEST(OnboardingDriver, DecidesFromTheStepTheEntriesAndNewPromptIds) {
  using Req = core::PermissionRequirement;
  using State = core::PermissionState;
  const core::AppSnapshot nothing;
  const core::AppSnapshot prompt_1 =
      with_entries({entry_of(Req::Iterm2Automation, State::AwaitingConsent, false, true)});
  const core::AppSnapshot prompt_1_and_2 = with_entries(
      {entry_of(Req::Iterm2Automation, State::AwaitingConsent, false, true),
       entry_of(Req::TerminalAutomation, State::AwaitingConsent, false, true, "prompt-2")});
  const core::AppSnapshot prompt_2 = with_entries(
      {entry_of(Req::TerminalAutomation, State::AwaitingConsent, false, true, "prompt-2")});
  const core::AppSnapshot denied =
      with_entries({entry_of(Req::GhosttyAutomation, State::Denied, true, false)});
  const core::AppSnapshot absent_with_reason =
      with_entries({entry_of(Req::GhosttyAutomation, State::TargetUnavailable, true, false)});
  struct Case {
    const char* why;
    bool incomplete;
    bool hidden_by_completion;
    const core::AppSnapshot& snapshot;
    bool show_succeeds;  // for a Show
    DriverAction expected;
  };
  const Case cases[] = {
      {"a first run wants the window", true, false, nothing, true, DriverAction::Show},
      {"shown, nothing new: left alone", true, false, nothing, true, DriverAction::Nothing},
      {"a new prompt brings it forward", true, false, prompt_1, true, DriverAction::Show},
      {"the same prompt again does not", true, false, prompt_1, true, DriverAction::Nothing},
      {"a second prompt beside it is new", true, false, prompt_1_and_2, true, DriverAction::Show},
      {"a prompt going away is nothing new", true, false, prompt_2, true, DriverAction::Nothing},
      // Completion with nothing needing the user: the window goes.
      {"complete and quiet hides", false, false, nothing, true, DriverAction::Hide},
      {"and only once", false, false, nothing, true, DriverAction::Nothing},
      // The terminal is not running: nothing the user can do, so it stays closed.
      {"an absent terminal's reason does not open it", false, false, absent_with_reason, true,
       DriverAction::Nothing},
      {"a denial needing the user opens it", false, false, denied, false, DriverAction::Show},
      // That show failed: the next pass tries again.
      {"a failed show is tried again", false, false, denied, true, DriverAction::Show},
      // complete_onboarding hid it while a denial still showed: it comes back.
      {"hidden by completion, still wanted", false, true, denied, true, DriverAction::Show},
      // Hidden by completion with nothing wanted: no second hide.
      {"quiet again, it hides", false, false, nothing, true, DriverAction::Hide},
      {"hidden by completion, not wanted", false, true, nothing, true, DriverAction::Nothing},
      {"an old prompt id seen again after a quiet pass is new", false, false, prompt_1, true,
       DriverAction::Show},
  };
  OnboardingDriverMemory memory;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const DriverAction action = memory.next(c.incomplete, c.hidden_by_completion, c.snapshot);
    EXPECT_EQ(action, c.expected);
    if (action == DriverAction::Show) memory.settle_show(c.show_succeeds);
  }
}

// An application handle that passes everything to the in-memory shell, except that it
// can refuse to build windows, counts the builds and shows asked of it, and lets a test
// wait until every task started through it has ended.
class RefusingBuilds final : public ws::AppHandle {
 public:
  explicit RefusingBuilds(ws::FakeAppHandle& inner) : inner_(inner) {}

  std::atomic<bool> refuse{false};
  std::atomic<bool> refuse_hide{false};
  std::atomic<int> builds{0};
  std::atomic<int> shows{0};

  ws::ManagedState& managed_state() override { return inner_.managed_state(); }
  const ws::PackageInfo& package_info() const override { return inner_.package_info(); }
  support::Result<std::filesystem::path, std::string> app_data_dir() const override {
    return inner_.app_data_dir();
  }
  support::Result<std::filesystem::path, std::string> app_cache_dir() const override {
    return inner_.app_cache_dir();
  }
  support::Result<std::filesystem::path, std::string> app_runtime_dir() const override {
    return inner_.app_runtime_dir();
  }
  bool run_on_main_thread(std::function<void()> work) override {
    return inner_.run_on_main_thread(std::move(work));
  }
  bool is_main_thread() const override { return inner_.is_main_thread(); }
  ws::TaskStart start_task(std::function<void()> task) override {
    {
      std::lock_guard lock(tasks_mutex_);
      ++tasks_running_;
    }
    const ws::TaskStart started = inner_.start_task([this, task = std::move(task)] {
      task();
      task_ended();
    });
    if (started != ws::TaskStart::Started) task_ended();
    return started;
  }
  void wait_for_tasks() {
    std::unique_lock lock(tasks_mutex_);
    tasks_done_.wait(lock, [&] { return tasks_running_ == 0; });
  }
  ws::ShellResult build_window(ws::WindowConfig config) override {
    ++builds;
    if (refuse) return support::unexpected(std::string("the window server is gone"));
    return inner_.build_window(std::move(config));
  }
  bool has_window(std::string_view label) const override { return inner_.has_window(label); }
  std::vector<std::string> window_labels() const override { return inner_.window_labels(); }
  ws::ShellResult show_window(std::string_view label) override {
    ++shows;
    return inner_.show_window(label);
  }
  ws::ShellResult hide_window(std::string_view label) override {
    if (refuse_hide) return support::unexpected(std::string("the window is being torn down"));
    return inner_.hide_window(label);
  }
  ws::ShellResult focus_window(std::string_view label) override {
    return inner_.focus_window(label);
  }
  ws::ShellResult close_window(std::string_view label) override {
    return inner_.close_window(label);
  }
  ws::ShellResult destroy_window(std::string_view label) override {
    return inner_.destroy_window(label);
  }
  support::Result<bool, std::string> is_window_visible(std::string_view label) const override {
    return inner_.is_window_visible(label);
  }
  support::Result<bool, std::string> is_window_focused(std::string_view label) const override {
    return inner_.is_window_focused(label);
  }
  support::Result<std::string, std::string> window_url(std::string_view label) const override {
    return inner_.window_url(label);
  }
  support::Result<ws::WindowConfig, std::string> window_config(
      std::string_view label) const override {
    return inner_.window_config(label);
  }
  ws::ShellResult set_document_attribute(std::string_view label, std::string_view name,
                                         std::optional<std::string> value) override {
    return inner_.set_document_attribute(label, name, std::move(value));
  }
  void emit(std::string_view event, const support::Json& payload) override {
    inner_.emit(event, payload);
  }
  void emit_to(std::string_view label, std::string_view event,
               const support::Json& payload) override {
    inner_.emit_to(label, event, payload);
  }
  bool request_exit(int code) override { return inner_.request_exit(code); }
  void exit_now(int code) override { inner_.exit_now(code); }
  ws::ShellResult notify(const ws::Notification& notification) override {
    return inner_.notify(notification);
  }
  std::vector<ws::Notification> notifications() const override { return inner_.notifications(); }
  bool open_url(std::string_view url) override { return inner_.open_url(url); }
  ws::HotKeys& hot_keys() override { return inner_.hot_keys(); }
  ws::TrayModel& tray() override { return inner_.tray(); }
  ws::TrayPositioner& positioner() override { return inner_.positioner(); }
  ws::DesktopModel& desktop() override { return inner_.desktop(); }

 private:
  void task_ended() {
    {
      std::lock_guard lock(tasks_mutex_);
      --tasks_running_;
    }
    tasks_done_.notify_all();
  }

  ws::FakeAppHandle& inner_;
  std::mutex tasks_mutex_;
  std::condition_variable tasks_done_;
  int tasks_running_ = 0;
};

struct OnboardingRigOptions {
  std::uint8_t step = 0;
  bool manage_core = true;
};

// The real core (every lane, as on macOS, so that terminal permission prompts can open),
// the gate, the complete_onboarding command and the window-event hook the program
// installs, on the in-memory shell.
class OnboardingRig {
 public:
  explicit OnboardingRig(OnboardingRigOptions options = {}) : app_(shell_options()), seen_(app_) {
    if (options.manage_core) app_.manage(*core_.handle);
    auto dir = persistence::DomainDir::resolve(app_);
    EXPECT_TRUE(dir.has_value());
    app_.manage(shell::EnvironmentReportGate(dir ? *dir : nullptr, options.step));
  }
  ~OnboardingRig() {
    driver_ = {};
    core_.stop();
    app_.drain_main_thread();
  }

  void start_driver() { driver_ = onboarding_window::start_driver(seen_, core_.snapshots); }
  // Stops the core, which closes its snapshot cell, and waits until the driver has ended:
  // the driver answers the last snapshot before it learns that none follows, so whatever
  // it does about the core's last state is done by then.
  void end_driver() {
    core_.stop();
    driver_ = {};
  }
  // One pass of a driver of its own over the core's snapshot as it stands, on this thread:
  // the cell it follows is closed after that snapshot, so it ends once it has answered it.
  void pass_alone() {
    auto snapshots = std::make_shared<core::SnapshotCell>(*core().snapshot());
    snapshots->close();
    drive(seen_, snapshots, {});
  }

  bool visible() { return app_.is_window_visible(kLabel).value_or(false); }
  bool focused() { return app_.is_window_focused(kLabel).value_or(false); }
  shell::EnvironmentReportGate& gate() { return *app_.try_state<shell::EnvironmentReportGate>(); }
  const core::CoreHandle& core() const { return *core_.handle; }
  ws::FakeAppHandle& app() { return app_; }
  RefusingBuilds& seen() { return seen_; }

  // A published change that opens no prompt.
  void nudge() {
    core::Settings settings = core().snapshot()->settings;
    settings.sort_recent_first = !settings.sort_recent_first;
    ASSERT_TRUE(core()
                    .update_settings_fields(settings, std::vector<std::string>{"sortRecentFirst"},
                                            core_.clock->monotonic_now())
                    .has_value());
  }
  // Opens a prompt and, with the driver running and the window up, waits until the
  // driver has brought the window forward for it.
  void open_prompt(core::PermissionRequirement requirement) {
    const int shows = seen_.shows;
    ASSERT_TRUE(core().request_permission_ticket(requirement).has_value());
    ASSERT_TRUE(core().snapshot()->permissions.get(requirement).prompt.has_value());
    if (driver_.joinable() && app_.has_window(kLabel)) {
      ASSERT_TRUE(onboarding_eventually([&] { return seen_.shows > shows; }));
    }
  }
  // Answers the core's permission requests with `backend`, as the permissions adapter of
  // the program does.
  void answer_permissions(std::shared_ptr<const permissions::terminal_tcc::TccBackend> backend) {
    permission_adapter_ =
        permissions::adapter::spawn(*core_.handle, core_.ports.permission, std::move(backend));
  }
  std::vector<std::string> open_prompts() {
    return open_prompt_ids(core().snapshot()->permissions);
  }
  // The user closes the window (the close button, or Esc on the page).
  void close_by_user() {
    ASSERT_TRUE(app_.close_window(kLabel).has_value());
    app_.drain_main_thread();
  }
  std::optional<std::string> marker_step() {
    std::ifstream in(folder_.path() / "data" / "first-run-report.json", std::ios::binary);
    if (!in) return std::nullopt;
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    return (*support::parse_json(text))["step"].get<std::string>();
  }

 private:
  ws::FakeShellOptions shell_options() {
    auto options =
        ws::FakeShellOptions::with_folders(folder_.path() / "data", folder_.path() / "cache");
    shell::CommandBodies bodies;
    commands::register_complete_onboarding(bodies, core_.clock);
    options.hooks.invoke = shell::CommandDispatcher(std::move(bodies)).handler();
    // Through the counting handle, so that a test can wait for the tasks it starts.
    options.hooks.window_event = [this, clock = core_.clock](ws::AppHandle&,
                                                             const ws::WindowEvent& event) {
      shell::lifecycle::handle_window_event(seen_, event, nullptr);
      handle_window_event(seen_, event, clock);
    };
    return options;
  }

  support::TestFolder folder_;
  core::testing::RunningCore core_;
  ws::FakeAppHandle app_;
  RefusingBuilds seen_;
  std::jthread driver_;
  std::jthread permission_adapter_;  // ends once the stopped core's queues close
};

TEST(OnboardingWindow, AFirstRunOpensTheWindowAtStart) {
  OnboardingRig rig;
  rig.start_driver();
  ASSERT_TRUE(onboarding_eventually([&] { return rig.visible() && rig.focused(); }));
  const auto config = rig.app().window_config(kLabel);
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->page, "onboarding.html");
  EXPECT_EQ(config->title, "Tarnwick permissions");
  EXPECT_EQ(config->inner_width, 620);
  EXPECT_EQ(config->inner_height, 640);
  EXPECT_EQ(config->min_width, 520);
  EXPECT_EQ(config->min_height, 520);
}

TEST(OnboardingWindow, CompletionWithNothingNeedingTheUserHidesItForGood) {
  OnboardingRig rig({.step = 2});
  rig.start_driver();
  ASSERT_TRUE(onboarding_eventually([&] { return rig.visible(); }));
  const ws::InvokeResult done = rig.app().invoke_and_wait(
      std::string(kLabel), "complete_onboarding", support::Json::object());
  EXPECT_TRUE(done.ok) << done.value.dump();
  EXPECT_FALSE(rig.visible());
  const int shows = rig.seen().shows;
  for (int i = 0; i < 3; ++i) rig.nudge();
  rig.end_driver();
  EXPECT_FALSE(rig.visible());
  EXPECT_EQ(rig.seen().shows, shows);
}

TEST(OnboardingWindow, AfterCompletionTheDriverHidesTheWindowOnceNothingWantsIt) {
  OnboardingRig rig({.step = 3});
  rig.pass_alone();
  EXPECT_FALSE(rig.app().has_window(kLabel)) << "nothing wants the window after completion";
  rig.start_driver();
  rig.open_prompt(core::PermissionRequirement::Iterm2Automation);
  ASSERT_TRUE(onboarding_eventually([&] { return rig.visible(); }));
  ASSERT_TRUE(rig.core().answer_permission_prompt(rig.open_prompts().front(), false).has_value());
  EXPECT_TRUE(onboarding_eventually([&] { return !rig.visible(); }));
}

// Terminals that are not running leave their automation entries targetUnavailable, each
// with the reason why. The user can do nothing about that in the window, so after
// onboarding it stays closed.
TEST(OnboardingWindow, TerminalsThatAreNotRunningDoNotOpenTheWindow) {
  namespace tcc = permissions::terminal_tcc;
  OnboardingRig rig({.step = 3});
  auto backend = std::make_shared<tcc::ScriptedTccBackend>();  // terminals answer -600
  for (const std::size_t yes_no_check : {3u, 4u}) {
    backend->set_inspection(yes_no_check, {tcc::TccInspection::from_answer(true), 0});
  }
  rig.answer_permissions(backend);
  rig.start_driver();
  ASSERT_TRUE(rig.core().refresh_permissions().has_value());
  const std::string why =
      " is not running, so macOS cannot check this permission yet. Start it "
      "and Tarnwick will check again.";
  using Req = core::PermissionRequirement;
  for (const Req terminal :
       {Req::Iterm2Automation, Req::TerminalAutomation, Req::GhosttyAutomation}) {
    ASSERT_TRUE(onboarding_eventually([&] {
      const core::PermissionEntry entry = rig.core().snapshot()->permissions.get(terminal);
      return entry.state == core::PermissionState::TargetUnavailable &&
             entry.reason.value_or("").ends_with(why);
    })) << "requirement "
        << core::ordinal(terminal);
  }
  rig.end_driver();
  EXPECT_FALSE(rig.app().has_window(kLabel));
  EXPECT_EQ(rig.seen().shows, 0);
}

TEST(OnboardingWindow, ANewPromptBringsItForwardAndAChangeWithoutOneDoesNot) {
  // The user closes the window; it counts as shown, so a change without a new prompt
  // leaves it closed.
  {
    OnboardingRig rig;
    rig.start_driver();
    ASSERT_TRUE(onboarding_eventually([&] { return rig.visible(); }));
    rig.open_prompt(core::PermissionRequirement::Iterm2Automation);
    rig.close_by_user();
    ASSERT_TRUE(rig.app().has_window(kLabel)) << "closing only hides the window";
    ASSERT_FALSE(rig.visible());
    const int shows = rig.seen().shows;
    rig.nudge();
    rig.end_driver();
    EXPECT_FALSE(rig.visible());
    EXPECT_EQ(rig.seen().shows, shows);
  }
  OnboardingRig rig;
  rig.start_driver();
  ASSERT_TRUE(onboarding_eventually([&] { return rig.visible(); }));
  rig.open_prompt(core::PermissionRequirement::Iterm2Automation);
  rig.close_by_user();
  // The close declined the first prompt; a second request opens a new one.
  ASSERT_TRUE(onboarding_eventually([&] { return rig.open_prompts().empty(); }));
  rig.open_prompt(core::PermissionRequirement::TerminalAutomation);
  EXPECT_TRUE(onboarding_eventually([&] { return rig.visible() && rig.focused(); }));
}

TEST(OnboardingWindow, ClosingDeclinesEveryOpenPromptAndSkipsTheUsageQuestionOnlyAtIt) {
  struct Case {
    const char* why;
    std::uint8_t step;
    std::uint8_t step_after;
    std::optional<std::string> marker_after;
  };
  const Case cases[] = {
      // At the usage question a close counts as skipping it, and the marker says so.
      {"usage question", 1, 2, "firstDrop"},
      // At the report a close moves nothing on.
      {"report", 0, 0, std::nullopt},
      {"first Drop", 2, 2, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    OnboardingRig rig({.step = c.step});
    rig.start_driver();
    ASSERT_TRUE(onboarding_eventually([&] { return rig.visible(); }));
    rig.open_prompt(core::PermissionRequirement::Iterm2Automation);
    rig.open_prompt(core::PermissionRequirement::GhosttyAutomation);
    rig.close_by_user();
    EXPECT_FALSE(rig.visible());
    ASSERT_TRUE(onboarding_eventually([&] { return rig.open_prompts().empty(); }));
    const core::AppSnapshot after = *rig.core().snapshot();
    for (auto requirement : {core::PermissionRequirement::Iterm2Automation,
                             core::PermissionRequirement::GhosttyAutomation}) {
      EXPECT_EQ(after.permissions.get(requirement).state, core::PermissionState::UserDeclined);
    }
    ASSERT_TRUE(onboarding_eventually([&] { return rig.marker_step() == c.marker_after; }))
        << rig.marker_step().value_or("no marker");
    EXPECT_EQ(rig.gate().step(), c.step_after);
  }
}

TEST(OnboardingWindow, WithoutACoreHandleWhenBuiltAClosePromptsNothing) {
  OnboardingRig rig({.step = 1, .manage_core = false});
  rig.start_driver();
  ASSERT_TRUE(onboarding_eventually([&] { return rig.visible(); }));
  rig.open_prompt(core::PermissionRequirement::Iterm2Automation);
  rig.close_by_user();
  EXPECT_EQ(rig.gate().step(), 2);
  // A decline would be a task the close handler started.
  rig.seen().wait_for_tasks();
  EXPECT_EQ(rig.open_prompts().size(), 1u);
}

TEST(OnboardingWindow, ABuildFailureIsLoggedAndTriedAgainOnTheNextChange) {
  {
    OnboardingRig rig;
    rig.seen().refuse = true;
    testing::internal::CaptureStderr();
    rig.start_driver();
    ASSERT_TRUE(onboarding_eventually([&] { return rig.seen().builds == 1; }));
    rig.end_driver();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_THAT(log, HasSubstr("tarnwick [onboarding-window] failed to build the window: the "
                               "window server is gone"));
    EXPECT_EQ(rig.seen().builds, 1) << "no retry without a change";
  }
  OnboardingRig rig;
  rig.seen().refuse = true;
  rig.start_driver();
  ASSERT_TRUE(onboarding_eventually([&] { return rig.seen().builds == 1; }));
  rig.seen().refuse = false;
  rig.nudge();
  EXPECT_TRUE(onboarding_eventually([&] { return rig.visible(); }));
  EXPECT_EQ(rig.seen().builds, 2);
}

TEST(OnboardingWindow, RevealLogsEachFailedStepAndAnswersWhetherItShowed) {
  ws::FakeAppHandle app;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(reveal(app, kLabel));
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("tarnwick [onboarding-window] failed to show the window: "));
  EXPECT_THAT(log, HasSubstr("tarnwick [onboarding-window] failed to focus the window: "));
  // Hiding a window never built is nothing to report.
  testing::internal::CaptureStderr();
  hide(app);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  // A failed un-hide is logged, and the window is still shown and focused.
  RefusingBuilds seen(app);
  ASSERT_TRUE(show(seen));
  ASSERT_TRUE(seen.hide_window(kLabel).has_value());
  app.desktop().fail_next_hide_change("the application is being terminated");
  testing::internal::CaptureStderr();
  EXPECT_TRUE(show(seen));
  log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log,
            "tarnwick [onboarding-window] failed to un-hide the application: the application is "
            "being terminated\n");
  EXPECT_TRUE(app.is_window_visible(kLabel).value_or(false));
  EXPECT_TRUE(app.is_window_focused(kLabel).value_or(false));

  // A failed hide is logged; the window stays.
  seen.refuse_hide = true;
  testing::internal::CaptureStderr();
  hide(seen);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "tarnwick [onboarding-window] failed to hide the window: the window is being torn "
            "down\n");
  EXPECT_TRUE(app.has_window(kLabel));
  app.drain_main_thread();
}

}  // namespace
}  // namespace tarnwick::windows::onboarding_window
