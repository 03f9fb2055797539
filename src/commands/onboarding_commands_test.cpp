// The environment report and onboarding commands on the in-memory shell, with a running
// core, the onboarding gate over a temporary data folder and a recorder standing in for
// the re-validation's scan requests: the step and the first-run marker from each window,
// the report's rows and flags, the consent setting, completion with and without a
// permission needing the user, no data folder, and concurrent advances.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

#include "core/actor/loop/running_core_fixture.hpp"
#include "platform/window_shell/fake_app_handle.hpp"
#include "src/commands/acknowledge_environment_report.hpp"
#include "src/commands/advance_onboarding.hpp"
#include "src/commands/answer_telemetry_consent.hpp"
#include "src/commands/complete_onboarding.hpp"
#include "src/commands/get_environment_report.hpp"
#include "src/commands/retry_environment_scan.hpp"
#include "src/persistence/domain_dir.hpp"
#include "src/shell/app_error.hpp"
#include "src/shell/environment_report_gate.hpp"
#include "support/json_parse.hpp"
#include "support/test_folder.hpp"

namespace tarnwick::commands {
namespace {

using platform::window_shell::InvokeResult;

// Counts the requesters made: one per re-validation asked for.
struct RescanRecorder {
  // Atomic because a command may raise it on another thread than the test that reads it.
  std::atomic<int> asked{0};

  // Agrees to any scan request and starts nothing, so the report does not change under a test.
  struct Ignored final : transports::router::ScanRequester {
    bool request_remote_scan() override { return true; }
    bool request_priority_scan(core::Transport) override { return true; }
  };

  // The count rises when a requester is made, not when one of its scans is requested. The returned
  // function holds a bare pointer to this recorder, which must therefore outlive the command
  // bodies.
  ScanRequesterFor factory() {
    return [this](const core::CoreHandle&) -> std::shared_ptr<transports::router::ScanRequester> {
      ++asked;
      return std::make_shared<Ignored>();
    };
  }
};

// What a test varies about the start. The tests fill it by position, so {kLinuxLanes, 2} starts at
// step 2; reordering the fields would silently change what they mean.
struct OnboardingOptions {
  core::ScanLanes lanes;  // every lane, as on macOS
  std::uint8_t step = 0;
  // When false, the shell has no data path and the gate is given a null directory.
  bool data_folder = true;
  // Why the start refused the data folder: the core then has no storage.
  std::optional<std::string> data_folder_refused = std::nullopt;
};

// The onboarding commands behind a dispatcher of their own, on the in-memory shell.
class OnboardingShell {
 public:
  // The initializers depend on the order of the members: shell_options reads folder_, scans_ and
  // core_, so these must be built before app_.
  explicit OnboardingShell(OnboardingOptions options = {})
      : core_(boot_with(options.lanes, options.data_folder_refused)),
        app_(shell_options(options.data_folder ? std::optional(folder_.path() / "data")
                                               : std::nullopt)) {
    // The boot record only tells the core of the refusal; closing the store takes the storage away
    // as well.
    if (options.data_folder_refused) core_.ports.store->close();
    // The command handler was installed when app_ was built, before this state existed. That works
    // because no command is called until the constructor has ended.
    app_.manage(*core_.handle);
    app_.manage(options.lanes);
    std::shared_ptr<persistence::DomainDir> dir;
    if (options.data_folder) {
      // Resolving needs the finished app_, so it cannot move up into the initializers. The check
      // is an EXPECT because a constructor cannot use ASSERT; on failure the test fails and the
      // gate gets a null directory.
      auto resolved = persistence::DomainDir::resolve(app_);
      EXPECT_TRUE(resolved.has_value());
      if (resolved) dir = *resolved;
    }
    app_.manage(shell::EnvironmentReportGate(dir, options.step));
  }

  InvokeResult call(const std::string& window, const std::string& command,
                    support::Json args = support::Json::object()) {
    // Waits for the answer, so a test can look at the gate, the marker and the settings right
    // after the call.
    return app_.invoke_and_wait(window, command, std::move(args));
  }

  // Dereferenced unchecked, as the constructor puts a gate in place whatever the options are.
  shell::EnvironmentReportGate& gate() { return *app_.try_state<shell::EnvironmentReportGate>(); }
  const core::CoreHandle& core() const { return *core_.handle; }
  platform::window_shell::FakeAppHandle& app() { return app_; }
  int rescans() const { return scans_->asked; }
  support::FakeClock& clock() { return *core_.clock; }

  // The first-run marker's text, or none when it was never written.
  std::optional<std::string> marker() const {
    std::ifstream in(folder_.path() / "data" / "first-run-report.json", std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The marker names the step in words: the tests below expect consent for 1, firstDrop for 2 and
  // done for 3. No marker gives none, which the cases use to show that nothing was written.
  std::optional<std::string> marker_step() const {
    auto text = marker();
    if (!text) return std::nullopt;
    return (*support::parse_json(*text))["step"].get<std::string>();
  }

 private:
  // Static because it runs while core_ is being built and needs nothing from the object.
  static core::CoreBoot boot_with(core::ScanLanes lanes,
                                  const std::optional<std::string>& data_folder_refused) {
    core::CoreBoot boot;
    boot.lanes = lanes;
    if (data_folder_refused) {
      boot.degradations.push_back(
          core::StorageDegradation{core::StorageDegradation::Unavailable{*data_folder_refused}});
    }
    // Taken from a fake clock, so the start does not depend on the machine's time.
    boot.started_at = core::testing::fake_clock()->monotonic_now();
    return boot;
  }

  // Called while app_ is being built. Only the data folder may be absent; the cache folder is set
  // in either case.
  platform::window_shell::FakeShellOptions shell_options(
      std::optional<std::filesystem::path> data) {
    auto options = platform::window_shell::FakeShellOptions::with_folders(std::move(data),
                                                                          folder_.path() / "cache");
    shell::CommandBodies bodies;
    register_get_environment_report(bodies);
    register_retry_environment_scan(bodies, scans_->factory());
    // The commands get the core's own fake clock, the one clock() returns, so a test that advances
    // it can predict the times written to the marker.
    register_acknowledge_environment_report(bodies, core_.clock);
    register_complete_onboarding(bodies, core_.clock);
    register_answer_telemetry_consent(bodies, core_.clock);
    options.hooks.invoke = shell::CommandDispatcher(std::move(bodies)).handler();
    return options;
  }

  // The order of these members matters both ways. They are built from the top, and destroyed from
  // the bottom, so app_ with its commands goes before the core, the recorder and the folder they
  // use.
  support::TestFolder folder_;
  std::shared_ptr<RescanRecorder> scans_ = std::make_shared<RescanRecorder>();
  core::testing::RunningCore core_;
  platform::window_shell::FakeAppHandle app_;
};

// With all five flags off the report still lists tmux, which has no flag here. The fourth flag is
// the one that adds cmux in the cases below.
const core::ScanLanes kLinuxLanes{false, false, false, false, false};

// Without a snapshot this returns Undecided, but the EXPECT has already failed the test, so the
// fallback cannot pass for a stored answer.
core::TelemetryConsent stored_consent(const OnboardingShell& shell) {
  auto snapshot = shell.core().snapshot();
  EXPECT_TRUE(snapshot.has_value());
  return snapshot ? snapshot->settings.telemetry_consent : core::TelemetryConsent::Undecided;
}

// Keeps the order of the report, so comparing the result with a list checks the order of the rows
// too.
std::vector<std::string> row_transports(const support::Json& report) {
  std::vector<std::string> names;
  for (const auto& row : report["transports"]) names.push_back(row["transport"]);
  return names;
}

TEST(AdvanceOnboarding, StepChangingCommandsActOnlyFromTheOnboardingWindow) {
  struct Case {
    const char* why;
    std::string window;
    std::string command;
    support::Json args;
    std::uint8_t step_after;
    std::optional<std::string> marker;
  };
  const support::Json skip = support::Json::object({{"decision", nullptr}});
  const Case cases[] = {
      // Another window's call changes nothing and writes nothing.
      {"acknowledge from settings", "settings", "acknowledge_environment_report", {}, 0, {}},
      {"consent from settings", "settings", "answer_telemetry_consent", skip, 0, {}},
      {"complete from settings", "settings", "complete_onboarding", {}, 0, {}},
      {"acknowledge", "onboarding", "acknowledge_environment_report", {}, 1, "consent"},
      // Skipping the question moves on as far as answering it.
      {"consent skipped", "onboarding", "answer_telemetry_consent", skip, 2, "firstDrop"},
      {"complete", "onboarding", "complete_onboarding", {}, 3, "done"},
  };
  // Each case has a new shell at step 0, so the result is that of a single call:
  // complete_onboarding goes from 0 to 3 without the steps between.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    OnboardingShell shell({kLinuxLanes});
    // The cases without arguments hold a null JSON value, which is sent as an empty object.
    EXPECT_EQ(shell.call(c.window, c.command, c.args.is_null() ? support::Json::object() : c.args),
              InvokeResult::resolved(nullptr));
    EXPECT_EQ(shell.gate().step(), c.step_after);
    EXPECT_EQ(shell.marker_step(), c.marker);
  }
}

TEST(AdvanceOnboarding, TheMarkerIsRewrittenEveryTimeAndTheStepNeverFalls) {
  // Acknowledging leads to step 1, as the cases above show, so a start at 2 makes this a call that
  // could only lower the step. The marker must then say firstDrop, the gate's step, and not
  // consent.
  OnboardingShell shell({kLinuxLanes, 2});
  ASSERT_EQ(shell.call("onboarding", "acknowledge_environment_report"),
            InvokeResult::resolved(nullptr));
  EXPECT_EQ(shell.gate().step(), 2);
  auto first = shell.marker();
  ASSERT_TRUE(first.has_value()) << "a call that raises nothing still records the step";
  EXPECT_EQ(shell.marker_step(), "firstDrop");
  EXPECT_EQ((*support::parse_json(*first))["acknowledgedAt"], shell.clock().now());

  // The step is the same after the second call, so only a later time can prove that the marker was
  // written again. The fake clock moves just when told to, which allows an exact comparison.
  shell.clock().advance(std::chrono::seconds(5));
  ASSERT_EQ(shell.call("onboarding", "acknowledge_environment_report"),
            InvokeResult::resolved(nullptr));
  EXPECT_EQ((*support::parse_json(*shell.marker()))["acknowledgedAt"], shell.clock().now());
}

TEST(AnswerTelemetryConsent,
     ASkipAtStepOneLeavesTheSettingAndADecisionIsStoredEvenAfterCompletion) {
  // The step goes from 1 to 2 by the skip and to 3 by completion. The decision that follows would
  // lead to 2 on its own, so it shows both that the step stays at 3 and that the setting is still
  // stored.
  OnboardingShell shell({kLinuxLanes, 1});
  EXPECT_EQ(shell.call("onboarding", "answer_telemetry_consent", {{"decision", nullptr}}),
            InvokeResult::resolved(nullptr));
  EXPECT_EQ(shell.gate().step(), 2);
  EXPECT_EQ(shell.marker_step(), "firstDrop");
  EXPECT_EQ(stored_consent(shell), core::TelemetryConsent::Undecided);

  ASSERT_EQ(shell.call("onboarding", "complete_onboarding"), InvokeResult::resolved(nullptr));
  EXPECT_EQ(shell.call("onboarding", "answer_telemetry_consent", {{"decision", "granted"}}),
            InvokeResult::resolved(nullptr));
  EXPECT_EQ(shell.gate().step(), 3);
  EXPECT_EQ(shell.marker_step(), "done");
  EXPECT_EQ(stored_consent(shell), core::TelemetryConsent::Granted);

  // From another window even a decision changes nothing.
  EXPECT_EQ(shell.call("settings", "answer_telemetry_consent", {{"decision", "declined"}}),
            InvokeResult::resolved(nullptr));
  EXPECT_EQ(stored_consent(shell), core::TelemetryConsent::Granted);
  // A decision that is not one of the three, exactly as written, is the shell's argument
  // error, and the stored answer stays.
  for (const support::Json& refused :
       {support::Json("maybe"), support::Json("Granted"),
        support::Json::object({{"granted", nullptr}}), support::Json(true)}) {
    SCOPED_TRACE(refused.dump());
    // Only the failure is checked here, not its text; the setting is compared once, after all four
    // values were tried.
    EXPECT_FALSE(shell.call("onboarding", "answer_telemetry_consent", {{"decision", refused}}).ok);
  }
  EXPECT_EQ(stored_consent(shell), core::TelemetryConsent::Granted);
}

// No "decision" at all is no decision, as null is: the question counts as skipped and the
// setting stays.
TEST(AnswerTelemetryConsent, AMissingDecisionIsNoDecision) {
  OnboardingShell shell({kLinuxLanes, 1});
  EXPECT_EQ(shell.call("onboarding", "answer_telemetry_consent", support::Json::object()),
            InvokeResult::resolved(nullptr));
  EXPECT_EQ(shell.gate().step(), 2);
  EXPECT_EQ(stored_consent(shell), core::TelemetryConsent::Undecided);
}

// Without its data folder a decision holds in this run only, and the onboarding is told
// so, and why, as every page is of a change it asked for; a skip changes nothing to keep.
TEST(AnswerTelemetryConsent, WithoutTheDataFolderADecisionIsAnsweredAsNotKeptWithWhy) {
  const std::string why = "The folder /home/me/.local may be written by every account.";
  // Both halves are needed: false leaves the shell without a folder, and the reason puts the
  // refusal into the core's boot.
  OnboardingShell shell({kLinuxLanes, 1, /*data_folder=*/false, why});
  EXPECT_EQ(shell.call("onboarding", "answer_telemetry_consent", {{"decision", nullptr}}),
            InvokeResult::resolved(nullptr));
  // The reason given at the start must come back word for word at the head of the last field,
  // followed by the advice.
  const shell::AppError not_kept{
      shell::AppErrorCategory::Storage,
      "Your change is not kept: Tarnwick does not use its data folder, so it saves nothing "
      "this session.",
      why + " Then start Tarnwick again; until then, a change lasts only while Tarnwick runs."};
  EXPECT_EQ(shell.call("onboarding", "answer_telemetry_consent", {{"decision", "declined"}}),
            InvokeResult::rejected(not_kept.to_json()));
  // The answer is a rejection, yet the decision is in force in the running core. Step 2 below was
  // already reached by the skip.
  EXPECT_EQ(stored_consent(shell), core::TelemetryConsent::Declined);
  EXPECT_EQ(shell.gate().step(), 2);
}

TEST(EnvironmentReport, FlagsFollowTheStep) {
  struct Case {
    std::uint8_t step;
    bool report, consent, first_drop;
  };
  const Case cases[] = {
      {0, true, false, false},
      {1, false, true, false},
      {2, false, false, true},
      {3, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.step));
    OnboardingShell shell({kLinuxLanes, c.step});
    // Asked from the settings window on purpose: the report can be read there, though the step
    // cannot be moved from it. One flag is up at each of steps 0 to 2, and none at 3.
    const InvokeResult report = shell.call("settings", "get_environment_report");
    ASSERT_TRUE(report.ok) << report.value.dump();
    EXPECT_EQ(report.value["reportPending"], c.report);
    EXPECT_EQ(report.value["consentPending"], c.consent);
    EXPECT_EQ(report.value["firstDropPending"], c.first_drop);
  }
}

TEST(EnvironmentReport, ListsOnlyTheTerminalsThisRunScans) {
  struct Case {
    const char* why;
    core::ScanLanes lanes;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      // macOS: every lane runs; muxy, detect-only and SSH tmux never have a row.
      {"every lane", {}, {"tmux", "iterm2", "appleTerminal", "ghostty", "cmux"}},
      // Linux: only tmux (and SSH tmux, which has no row).
      {"tmux only", kLinuxLanes, {"tmux"}},
      // A cmux socket at start gives cmux its lane.
      {"tmux and cmux", {false, false, false, true, false}, {"tmux", "cmux"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Only the lanes differ between the cases, so the rows follow from what the run was started
    // with.
    OnboardingShell shell({c.lanes});
    const InvokeResult report = shell.call("onboarding", "get_environment_report");
    ASSERT_TRUE(report.ok) << report.value.dump();
    EXPECT_EQ(row_transports(report.value), c.rows);
  }
}

TEST(EnvironmentReport, ALaneSwitchedOffInSettingsKeepsItsRow) {
  OnboardingShell shell;
  core::Settings off;
  // Starts from default settings with one field changed, and the list in the call names that
  // field.
  off.iterm2_activation = core::TransportActivation::ForcedOff;
  ASSERT_TRUE(shell.core()
                  .update_settings_fields(off, std::vector<std::string>{"iterm2Activation"},
                                          shell.clock().monotonic_now())
                  .has_value());
  const InvokeResult report = shell.call("onboarding", "get_environment_report");
  ASSERT_TRUE(report.ok) << report.value.dump();
  EXPECT_THAT(row_transports(report.value), ::testing::Contains("iterm2"));
}

TEST(RetryEnvironmentScan, AsksForARescanOnlyFromTheOnboardingWindow) {
  OnboardingShell shell({kLinuxLanes});
  // The report to compare with. Both windows get the same answer, so the count of requesters is
  // what tells a real rescan from a plain read. Whole answers can be compared because the
  // recorder's requesters start no scan.
  const InvokeResult before = shell.call("onboarding", "get_environment_report");
  EXPECT_EQ(shell.call("settings", "retry_environment_scan"), before);
  EXPECT_EQ(shell.rescans(), 0);
  EXPECT_EQ(shell.call("onboarding", "retry_environment_scan"), before);
  EXPECT_EQ(shell.rescans(), 1);
}

TEST(CompleteOnboarding, HidesTheWindowOnlyWhenNoPermissionNeedsTheUser) {
  for (const bool open_prompt : {false, true}) {
    SCOPED_TRACE(open_prompt ? "a prompt is open" : "nothing needs the user");
    OnboardingShell shell;
    platform::window_shell::WindowConfig window;
    window.label = "onboarding";
    // The window has to exist before completion can hide it, and the visibility check below needs
    // it too.
    ASSERT_TRUE(shell.app().build_window(window).has_value());
    if (open_prompt) {
      ASSERT_TRUE(
          shell.core().request_permission_ticket(core::PermissionRequirement::Iterm2Automation));
      // Checks the set-up itself: without an open prompt this round would be the same as the other
      // one.
      ASSERT_TRUE(shell.core()
                      .snapshot()
                      ->permissions.get(core::PermissionRequirement::Iterm2Automation)
                      .prompt.has_value());
    }
    EXPECT_EQ(shell.call("onboarding", "complete_onboarding"), InvokeResult::resolved(nullptr));
    EXPECT_EQ(shell.gate().step(), 3);
    // A failed look-up counts as visible, so it cannot pass for a hidden window in the round that
    // expects one.
    EXPECT_EQ(shell.app().is_window_visible("onboarding").value_or(true), open_prompt);
    // The gate must also remember whether completion hid the window: true without a prompt, false
    // with one.
    EXPECT_EQ(shell.gate().take_hidden_by_completion(), !open_prompt);
  }
}

TEST(AdvanceOnboarding, WithoutADataFolderTheStepStillRisesAndALineIsLogged) {
  OnboardingShell shell({kLinuxLanes, 0, /*data_folder=*/false});
  ::testing::internal::CaptureStderr();
  // The shell was built before the capture began, so the captured text holds what was written
  // during this call and not during the set-up.
  const InvokeResult answer = shell.call("onboarding", "acknowledge_environment_report");
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer, InvokeResult::resolved(nullptr));
  EXPECT_EQ(shell.gate().step(), 1);
  EXPECT_THAT(log, ::testing::HasSubstr("tarnwick [environment-report] no domain directory, so "
                                        "the first-run marker was not written"));
}

TEST(AdvanceOnboarding, ConcurrentAdvancesNeverLowerTheStep) {
  for (int round = 0; round < 50; ++round) {
    // A null directory keeps files out of it: the race is on the step in memory alone.
    shell::EnvironmentReportGate gate(nullptr, 0);
    std::vector<std::jthread> threads;
    // A 3 comes first so that the lower values after it would overwrite it if raise_to simply
    // stored its argument. The order in which the threads run is not fixed, hence the fifty
    // rounds.
    for (std::uint8_t step : {3, 1, 2, 1, 3, 2}) {
      threads.emplace_back([&gate, step] { gate.raise_to(step); });
    }
    // Destroying a jthread joins it, so all six calls have ended before the step is read.
    threads.clear();
    EXPECT_EQ(gate.step(), 3);
  }
}

}  // namespace
}  // namespace tarnwick::commands
