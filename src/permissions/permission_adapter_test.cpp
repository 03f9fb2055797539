// The permissions adapter against a scriptable backend and a core queue the test serves;
// the probes' mapping; the activation observer; the System Settings panes and their
// command.
#include "src/permissions/permission_adapter.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/scripted_accessibility.hpp"
#include "platform/window_shell/fake_app_handle.hpp"
#include "src/permissions/mac_tcc_backend.hpp"
#include "src/permissions/native_observation.hpp"
#include "src/permissions/permission_activation.hpp"
#include "src/permissions/permission_settings.hpp"
#include "src/permissions/requirement_table.hpp"
#include "src/permissions/scripted_tcc_backend.hpp"
#include "src/shell/command_dispatcher.hpp"
#include "support/json_parse.hpp"

namespace tarnwick::permissions {
namespace {

using namespace std::chrono_literals;
using core::PermissionObservation;
using core::PermissionReportApply;
using core::PermissionRequest;
using core::PermissionRequestKind;
using core::PermissionRequirement;
using terminal_tcc::ScriptedTccBackend;
using terminal_tcc::TccAnswer;
using terminal_tcc::TccInspection;
using Kind = TccInspection::Kind;

// Upper bound for waits that should succeed; a passing test does not use it up, since the waits
// end as soon as their condition holds.
constexpr auto kPatience = 10s;

// Serves the core queue: answers every permission report with the scripted apply
// (Changed unless set), every priority scan and refresh, and records what came.
class ServedCore {
 public:
  ServedCore() {
    server_ = std::thread([this] {
      while (auto message = queue_->receive()) serve(std::move(*message));
    });
  }
  ~ServedCore() {
    // Closing the queue is what ends the server's receive loop; without it the join below would
    // not return.
    queue_->close();
    // Joined before the members go away, because the server thread uses the mutex and the vectors,
    // and destroying a joinable std::thread terminates the program.
    server_.join();
  }

  core::CoreHandle handle() const { return core::CoreHandle(queue_); }
  // nullopt means that a report is still recorded but gets no reply, which the adapter sees as a
  // core that is gone.
  void answer_reports(std::optional<PermissionReportApply> apply) {
    std::lock_guard lock(mutex_);
    apply_ = apply;
  }
  // Waits for `count` reports; all reports so far.
  std::vector<core::PermissionReport> reports(std::size_t count) {
    std::unique_lock lock(mutex_);
    // The predicate is checked before sleeping, so reports that came earlier count. After a
    // timeout the list is returned as it is, possibly too short, so callers assert its size before
    // they index it.
    changed_.wait_for(lock, kPatience, [&] { return reports_.size() >= count; });
    return reports_;
  }
  // A snapshot without waiting. serve records a scan before it replies, so a caller that already
  // has its reply finds the scan here.
  std::vector<core::Transport> scans() {
    std::lock_guard lock(mutex_);
    return scans_;
  }
  int refreshes(int at_least) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kPatience, [&] { return refreshes_ >= at_least; });
    return refreshes_;
  }

 private:
  void serve(core::CoreMsg message) {
    // Held for the whole message, so that recording and replying are one step for the test thread:
    // whoever has received a reply will also see the record.
    std::lock_guard lock(mutex_);
    if (auto* report = std::get_if<core::msg::ReportPermission>(&message)) {
      reports_.push_back(report->report);
      // When nothing is sent, the reply channel is dropped together with the message, which this
      // function owns.
      if (apply_) report->reply.send(*apply_);
    } else if (auto* scan = std::get_if<core::msg::RequestPriorityScan>(&message)) {
      scans_.push_back(scan->transport);
      scan->reply.send(core::ScanTrigger::Dispatched);
    } else if (auto* refresh = std::get_if<core::msg::RefreshPermissions>(&message)) {
      ++refreshes_;
      refresh->reply.send(core::PermissionRefreshResult{});
    }
    // Wakes the waiters after any message; each checks its own count again, so a scan does not end
    // a wait for reports.
    changed_.notify_all();
  }

  std::shared_ptr<core::CoreQueue> queue_ =
      std::make_shared<core::CoreQueue>(core::kCoreQueueCapacity);
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<PermissionReportApply> apply_ = PermissionReportApply::Changed;
  std::vector<core::PermissionReport> reports_;
  std::vector<core::Transport> scans_;
  int refreshes_ = 0;
  std::thread server_;
};

// The token doubles as the sequence number, which is enough where a test only needs to tell
// requests apart. The table test below sets the two separately.
PermissionRequest inspect(PermissionRequirement requirement, std::uint64_t token = 1) {
  return PermissionRequest{token, token, requirement, PermissionRequestKind::Inspect};
}
PermissionRequest request(PermissionRequirement requirement, std::uint64_t token = 1) {
  return PermissionRequest{token, token, requirement, PermissionRequestKind::Request};
}

// Builds the same pair of inspection and raw status as the program's backend, so whole answers can
// be compared.
TccAnswer apple_events(std::int32_t status) {
  return TccAnswer{TccInspection::from_apple_events(status), status};
}

// Four statuses have a kind of their own; -1712 covers the remaining path, where the kind is
// Failed and the number is kept in the debug text.
TEST(TccInspectionTest, AppleEventsStatusesAndAnswersMapToInspections) {
  struct Case {
    std::int32_t status;
    Kind kind;
    std::string debug;
  };
  const Case cases[] = {
      {0, Kind::Granted, "Granted"},
      {-1744, Kind::NeedsConsentOrDenied, "NeedsConsentOrDenied"},
      {-1743, Kind::Denied, "Denied"},
      {-600, Kind::TargetNotRunning, "TargetNotRunning"},
      {-1712, Kind::Failed, "Failed(-1712)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TccInspection::from_apple_events(c.status).kind, c.kind) << c.status;
    EXPECT_EQ(TccInspection::from_apple_events(c.status).debug(), c.debug) << c.status;
  }
  EXPECT_EQ(TccInspection::from_answer(true).kind, Kind::Granted);
  // A plain "no" lands on the same kind as status -1744, which is why the observation later
  // depends on the permission and the probe.
  EXPECT_EQ(TccInspection::from_answer(false).kind, Kind::NeedsConsentOrDenied);
}

TEST(NativeObservationTest, ConsentNeededDependsOnTheProbeAndThePermission) {
  using R = PermissionRequirement;
  using O = PermissionObservation;
  struct Case {
    R requirement;
    bool from_request;
    TccInspection inspection;
    O observation;
  };
  const TccInspection needs{Kind::NeedsConsentOrDenied, 0};
  // The first five rows share one inspection and vary only the requirement and the probe: Ghostty
  // automation gives ConsentRequired when inspected and PromptShown when requested. The last three
  // have kinds for which neither matters.
  const Case cases[] = {
      {R::GhosttyAutomation, false, needs, O::ConsentRequired},
      {R::GhosttyAutomation, true, needs, O::PromptShown},
      {R::GhosttyAccessibility, false, needs, O::NotGranted},
      {R::GhosttyPostEvent, false, needs, O::NotGranted},
      {R::GhosttyPostEvent, true, needs, O::PromptShown},
      {R::Iterm2Automation, false, {Kind::TargetNotRunning, 0}, O::TargetNotRunning},
      {R::TerminalAutomation, true, {Kind::Granted, 0}, O::Granted},
      {R::TerminalAutomation, false, {Kind::Denied, 0}, O::Denied},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        (adapter::NativeObservation{c.from_request, c.inspection, 0}.into_core(c.requirement)),
        c.observation);
  }
  ::testing::internal::CaptureStderr();
  // Kept out of the table because this kind also writes to standard error. The logged number comes
  // from the status field of NativeObservation, not from the inspection inside it.
  EXPECT_EQ((adapter::NativeObservation{false, {Kind::Failed, -1712}, -1712}.into_core(
                R::Iterm2Automation)),
            O::Failed);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tarnwick [permissions] iterm2-automation returned native status -1712\n");
}

// The program's backend asks the right model for each index, prompting only on requests.
TEST(MacTccBackendTest, ProbesTheModelOfEachRequirement) {
  // The test keeps its own pointers to the models, so it can script them after the backend is
  // built and read their counters.
  auto consent = std::make_shared<platform::AppleEventsConsent>();
  auto accessibility = std::make_shared<platform::ScriptedAccessibility>();
  auto posting = std::make_shared<platform::EventPostingAccess>();
  terminal_tcc::MacTccBackend backend(consent, accessibility, posting);
  // Only Ghostty gets a status; iTerm2 stays unscripted and answers -600 below.
  consent->set_status("com.mitchellh.ghostty", -1744);

  EXPECT_EQ(backend.inspect(0), apple_events(-600));
  EXPECT_EQ(backend.request_on_worker(2), apple_events(-1744));
  EXPECT_EQ(backend.inspect(3), (TccAnswer{TccInspection::from_answer(false), 0}));
  // The inspection of index 3 must have used the call that does not prompt.
  EXPECT_EQ(accessibility->trust_prompts(), 0);
  accessibility->set_trusted(true);
  EXPECT_EQ(backend.request_on_worker(3).inspection.kind, Kind::Granted);
  // Trust was already granted at this point, so the count shows which call was made, not that the
  // user had to be asked.
  EXPECT_EQ(accessibility->trust_prompts(), 1);
  EXPECT_EQ(backend.inspect(4).inspection.kind, Kind::NeedsConsentOrDenied);
  posting->set_granted(true);
  EXPECT_EQ(backend.request_on_worker(4).inspection.kind, Kind::Granted);
  EXPECT_EQ(posting->requests(), 1);
  // Index 9 takes the default branch: -50 maps to Failed and no model is asked.
  EXPECT_EQ(backend.inspect(9).inspection.kind, Kind::Failed);
  // The flag in each check is `ask`: false from inspect(0), true from request_on_worker(2).
  // Indexes 3, 4 and 9 add no entry, so the list also proves that they stay away from the consent
  // model.
  EXPECT_THAT(
      consent->checks(),
      ::testing::ElementsAre(platform::AppleEventsConsent::Check{"com.googlecode.iterm2", false},
                             platform::AppleEventsConsent::Check{"com.mitchellh.ghostty", true}));
}

// Runs process_request once per row and checks the report, the scan and the native call together.
// A scan needs three things at once: the core applied the report as Changed, the observation is
// Granted, and the requirement's row names a transport to scan.
TEST(PermissionAdapterTest, ReportsEachRequestAsReceivedAndScansOnlyAfterANewAutomationGrant) {
  using R = PermissionRequirement;
  struct Case {
    std::string name;
    PermissionRequest request;
    std::optional<TccAnswer> inspection;  // none: the backend's Linux answer
    std::optional<TccAnswer> requested;
    // What the core replies to the report; it decides about the scan but does not alter the
    // observation.
    PermissionReportApply apply;
    PermissionObservation observation;
    std::vector<core::Transport> scans;
  };
  // For the permissions that answer yes or no; the automation rows use apple_events instead.
  const TccAnswer granted{TccInspection::from_answer(true), 0};
  // Only "Terminal.app newly granted" meets all the scan conditions. The rows after it each break
  // one: Unchanged or Ignored from the core, a granted permission without a transport, and last a
  // status that is not a grant.
  const Case cases[] = {
      {"iTerm2 not running",
       inspect(R::Iterm2Automation),
       std::nullopt,
       std::nullopt,
       PermissionReportApply::Changed,
       PermissionObservation::TargetNotRunning,
       {}},
      {"Ghostty consent needed, inspected",
       inspect(R::GhosttyAutomation),
       apple_events(-1744),
       std::nullopt,
       PermissionReportApply::Changed,
       PermissionObservation::ConsentRequired,
       {}},
      {"Ghostty consent needed, requested",
       request(R::GhosttyAutomation),
       std::nullopt,
       apple_events(-1744),
       PermissionReportApply::Changed,
       PermissionObservation::PromptShown,
       {}},
      {"Accessibility untrusted",
       inspect(R::GhosttyAccessibility),
       std::nullopt,
       std::nullopt,
       PermissionReportApply::Changed,
       PermissionObservation::NotGranted,
       {}},
      {"Terminal.app newly granted",
       request(R::TerminalAutomation),
       std::nullopt,
       apple_events(0),
       PermissionReportApply::Changed,
       PermissionObservation::Granted,
       {core::Transport::AppleTerminal}},
      {"Terminal.app granted again",
       inspect(R::TerminalAutomation),
       apple_events(0),
       std::nullopt,
       PermissionReportApply::Unchanged,
       PermissionObservation::Granted,
       {}},
      {"granted but stale",
       inspect(R::Iterm2Automation),
       apple_events(0),
       std::nullopt,
       PermissionReportApply::Ignored,
       PermissionObservation::Granted,
       {}},
      {"Accessibility newly granted",
       inspect(R::GhosttyAccessibility),
       granted,
       std::nullopt,
       PermissionReportApply::Changed,
       PermissionObservation::Granted,
       {}},
      {"event posting newly granted",
       request(R::GhosttyPostEvent),
       std::nullopt,
       granted,
       PermissionReportApply::Changed,
       PermissionObservation::Granted,
       {}},
      {"unexpected status",
       inspect(R::GhosttyAutomation),
       apple_events(-1712),
       std::nullopt,
       PermissionReportApply::Changed,
       PermissionObservation::Failed,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new core and backend for each row, so the recorded reports, scans and calls belong to that
    // row alone.
    ServedCore core;
    core.answer_reports(c.apply);
    ScriptedTccBackend backend;
    const std::size_t index = row_of(c.request.requirement).index;
    if (c.inspection) backend.set_inspection(index, *c.inspection);
    // The scripted answer is set for one probe only, so a request wrongly handled as an inspection
    // would also get the wrong answer.
    if (c.requested) backend.set_request(index, *c.requested);
    PermissionRequest sent = c.request;
    // 41 and 7 differ from each other and from the helper's default of 1, so a swapped, repeated
    // or invented field fails the checks below.
    sent.token = 41;
    sent.sequence = 7;
    adapter::PromptLock lock;
    ::testing::internal::CaptureStderr();
    // Called directly on the test thread, without the worker or its pool, so the native call is
    // over when this returns.
    adapter::process_request(core.handle(), backend, lock, sent);
    ::testing::internal::GetCapturedStderr();
    const auto reports = core.reports(1);
    // Must stop the test here: the next lines index the list, which is empty if the wait timed
    // out.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].token, 41u);
    EXPECT_EQ(reports[0].sequence, 7u);
    EXPECT_EQ(reports[0].requirement, c.request.requirement);
    EXPECT_EQ(reports[0].kind, c.request.kind);
    EXPECT_EQ(reports[0].observation, c.observation);
    EXPECT_EQ(core.scans(), c.scans);
    // Exactly one native call, at the right index; the flag is true for the requesting variant and
    // false for an inspection.
    EXPECT_EQ(backend.calls(), (std::vector<ScriptedTccBackend::Call>{
                                   {index, c.request.kind == PermissionRequestKind::Request}}));
  }
}

// An exception from the backend carries no native status, so it takes the other log line ("worker
// failed" with the error text). The report is still sent, as Failed, so the core is not left
// without an answer.
TEST(PermissionAdapterTest, ANativeCallThatEndsAbnormallyIsReportedFailed) {
  ServedCore core;
  ScriptedTccBackend backend;
  // Index 1 is the row of terminal-automation, the requirement requested below.
  backend.fail_abnormally(1, "the consent service crashed");
  adapter::PromptLock lock;
  ::testing::internal::CaptureStderr();
  adapter::process_request(core.handle(), backend, lock,
                           request(PermissionRequirement::TerminalAutomation));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tarnwick [permissions] terminal-automation worker failed: the consent service "
            "crashed\n");
  const auto reports = core.reports(1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].observation, PermissionObservation::Failed);
  // The lock was given back: the next request goes through.
  EXPECT_TRUE(lock.try_lock());
  // The successful try_lock left the mutex held, and destroying a locked mutex is undefined
  // behavior.
  lock.unlock();
}

// A core that is gone gets nothing more: no scan request follows an unanswered report.
TEST(PermissionAdapterTest, StopsWhenTheCoreIsGone) {
  ServedCore core;
  core.answer_reports(std::nullopt);  // the reply is dropped unanswered
  ScriptedTccBackend backend;
  // A grant, so that the missing reply is the reason why no scan follows; any other observation
  // would have prevented one by itself.
  backend.set_request(0, apple_events(0));
  adapter::PromptLock lock;
  adapter::process_request(core.handle(), backend, lock,
                           request(PermissionRequirement::Iterm2Automation));
  // The report did reach the core; only its answer was lost.
  EXPECT_EQ(core.reports(1).size(), 1u);
  EXPECT_TRUE(core.scans().empty());

  // With no core at all the request ends too.
  auto queue = std::make_shared<core::CoreQueue>(1);
  // Closed before the first message, so the report cannot be delivered. The check is that the call
  // below returns at all instead of waiting for a reply.
  queue->close();
  adapter::process_request(core::CoreHandle(queue), backend, lock,
                           request(PermissionRequirement::Iterm2Automation));
}

// Two prompting requests never overlap in the native call; an inspection queued behind
// them is answered while they wait; the worker ends once the queue is closed and every
// job is done.
TEST(PermissionAdapterTest, PromptsRunOneAtATimeWhileInspectionsPass) {
  ServedCore core;
  auto backend = std::make_shared<ScriptedTccBackend>();
  // Requests now block inside the native call until release_requests, so the first one keeps the
  // prompt lock for as long as the test needs.
  backend->hold_requests();
  auto queue = std::make_shared<core::PermissionQueue>(10);
  std::jthread worker = adapter::spawn(core.handle(), queue, backend);
  // The tokens 1, 2 and 3 tell the reports apart. The inspection is sent last, so it can only
  // report first by passing both requests.
  ASSERT_TRUE(queue->send(request(PermissionRequirement::Iterm2Automation, 1)));
  ASSERT_TRUE(queue->send(request(PermissionRequirement::GhosttyAutomation, 2)));
  ASSERT_TRUE(queue->send(inspect(PermissionRequirement::GhosttyAccessibility, 3)));
  // From here one request is known to be inside the backend, holding the lock. Which of the two it
  // is depends on thread scheduling, so the test does not ask.
  ASSERT_TRUE(backend->wait_for_requests_inside(1, kPatience));

  const auto first = core.reports(1);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].token, 3u) << "the inspection does not wait for the prompt lock";
  // Passes only if the second request stays out for the full 100 ms. A slow machine cannot make
  // this fail wrongly, only let an overlap go unseen, and the maximum checked at the end covers
  // the rest of the run.
  EXPECT_FALSE(backend->wait_for_requests_inside(2, 100ms));

  // Must come before the join: run waits for its jobs before it returns, and jobs still held would
  // keep it waiting forever.
  backend->release_requests();
  // Ends the receive loop in run, which otherwise waits for more requests.
  queue->close();
  worker.join();
  // All jobs ended with the worker, so the three reports have been made by now.
  EXPECT_EQ(core.reports(3).size(), 3u);
  // The highest number seen over the whole run, so it includes the second request entering after
  // the release.
  EXPECT_EQ(backend->most_requests_at_once(), 1);
}

TEST(PermissionActivationTest, EveryActivationRunsTheCallbackOnTheMainThread) {
  platform::window_shell::FakeAppHandle app;
  // Atomic because the callback runs on the application's main thread while the test reads from
  // its own.
  std::atomic<int> calls{0};
  std::atomic<bool> off_main{false};
  // install belongs on the main thread, so it is posted there rather than called directly.
  ASSERT_TRUE(app.on_main_thread([&] {
    permission_activation::install(app.desktop(), [&] {
      ++calls;
      if (!app.is_main_thread()) off_main = true;
    });
  }));
  // The flag is shared by the whole process. install sets it without checking the old value, so
  // installing again is allowed, unlike a second register_observer_class.
  EXPECT_TRUE(permission_activation::observer_class_registered());
  // Two rounds of on and off must give two calls, not four: becoming inactive does not run the
  // callback, and it makes the next `true` a new activation.
  for (int i = 0; i < 2; ++i) {
    app.desktop().set_application_active(true);
    app.desktop().set_application_active(false);
  }
  // The callbacks run on the main thread, so the counts are read only after it has worked through
  // what is pending.
  app.drain_main_thread();
  EXPECT_EQ(calls.load(), 2);
  EXPECT_FALSE(off_main.load());
}

// EXPECT_DEATH runs the block in a child process, so the class registered there does not stay
// registered for the other tests. The pattern is matched against the child's standard error.
TEST(PermissionActivationDeathTest, RegisteringTheClassTwiceStopsTheProgram) {
  EXPECT_DEATH(
      {
        permission_activation::register_observer_class();
        permission_activation::register_observer_class();
      },
      "TarnwickPermissionActivationObserver must be registered once per process");
}

TEST(PermissionSettingsTest, EachRequirementOpensItsPane) {
  using R = PermissionRequirement;
  const std::string automation =
      "x-apple.systempreferences:com.apple.preference.security?Privacy_Automation";
  const std::string accessibility =
      "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";
  platform::window_shell::FakeAppHandle app;
  // Follows the order of kPermissionRequirements, which the expected list below relies on: three
  // automation panes, then two Accessibility ones.
  for (R requirement : core::kPermissionRequirements) {
    EXPECT_TRUE(settings::open_permission_settings(app, requirement));
  }
  // The result of opening is passed through to the caller. The refused URL is recorded all the
  // same, so the list holds six entries: five from the loop and this one. Event posting shares the
  // Accessibility pane.
  app.set_open_url_result(false);
  EXPECT_FALSE(settings::open_permission_settings(app, R::GhosttyPostEvent));
  EXPECT_THAT(app.opened_urls(),
              ::testing::ElementsAre(automation, automation, automation, accessibility,
                                     accessibility, accessibility));
}

// The command opens the pane of the named requirement; a missing or unknown name is the
// shell's argument error and opens nothing.
TEST(PermissionSettingsTest, TheCommandOpensThePaneOfItsRequirement) {
  namespace ws = platform::window_shell;
  // The real command table is wired into the fake shell's invoke hook, so the calls below pass
  // through the program's own dispatch and argument parsing.
  shell::CommandBodies bodies;
  shell::register_commands(bodies);
  ws::FakeShellOptions options;
  options.hooks.invoke = shell::CommandDispatcher(std::move(bodies)).handler();
  ws::FakeAppHandle app(std::move(options));
  // Takes the arguments as JSON text, so that malformed shapes can be written as they would
  // arrive.
  auto call = [&](const char* args) {
    return app.invoke_and_wait("onboarding", "open_permission_settings",
                               *support::parse_json(args));
  };
  const ws::InvokeResult opened = call(R"({"requirement":"ghosttyPostEvent"})");
  EXPECT_TRUE(opened.ok);
  // The command's value is the result of opening the pane, not merely a sign that the command ran.
  EXPECT_EQ(opened.value, support::Json(true));
  // Three ways to be wrong: no name, a name that is no requirement, and a number where a string
  // belongs.
  for (const char* bad : {"{}", R"({"requirement":"inputMonitoring"})", R"({"requirement":3})"}) {
    const ws::InvokeResult refused = call(bad);
    EXPECT_FALSE(refused.ok) << bad;
    // A refusal carries its error as a string value.
    EXPECT_TRUE(refused.value.is_string()) << bad;
  }
  // Checked after the bad calls too, so the single entry is the one from the first call.
  EXPECT_THAT(app.opened_urls(),
              ::testing::ElementsAre(
                  "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility"));
}

}  // namespace
}  // namespace tarnwick::permissions
