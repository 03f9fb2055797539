// What every terminal adapter's lanes do alike, shown on the iTerm2 lanes against a
// scripted core: the wrong-transport line, the authorisation refusal, the one line per
// act that was not performed, the neutral answers of a lost job, and what a lane does
// when the core does not take a report.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>

#include "platform/fake_process_info.hpp"
#include "src/permissions/scripted_tcc_backend.hpp"
#include "src/transports/iterm2/iterm2_wording.hpp"
#include "src/transports/iterm2/scan_lane.hpp"
#include "src/transports/lane/act_lane.hpp"
#include "src/transports/lane/scan_lane.hpp"
#include "support/clock.hpp"
#include "tests/terminal_fakes/scripted_core.hpp"

namespace tarnwick::transports::lane {
namespace {

using core::InjectionOutcome;
using core::TransportActKind;
using permissions::terminal_tcc::ScriptedTccBackend;
using permissions::terminal_tcc::TccAnswer;
using permissions::terminal_tcc::TccInspection;
using testing::ScriptedCore;
using namespace std::chrono_literals;

// One clock serves all the tests: the scan rig shares its ownership with the lane equipment, while
// the lanes called directly borrow it by reference.
const auto kClock = std::make_shared<support::SystemClock>();

// The queue is filled and closed before a lane sees it, so the lane serves what is queued and then
// ends instead of waiting for more. That lets a test call the lane's body on its own thread. The
// capacity is 8, so a test hands over at most that many requests.
template <typename T>
router::LaneReceiver<T> closed_queue_of(std::vector<T> requests) {
  auto queue = std::make_shared<support::BoundedQueue<T>>(8);
  for (auto& request : requests) EXPECT_TRUE(queue->send(std::move(request)));
  queue->close();
  return router::LaneReceiver<T>(queue);
}

// Revision and epoch are derived from the token with different offsets: token 2 gives revision 12
// and epoch 102. An answer that mixes up the fields, or belongs to another request, therefore
// shows in the expectations.
core::ScanRequest scan_request(core::Transport transport, std::uint64_t token,
                               bool automation = false) {
  core::ScanRequest request;
  request.transport = transport;
  request.token = token;
  request.revision = 10 + token;
  request.epoch = 100 + token;
  request.unit_budget = 2s;
  request.automation_ticket = automation;
  return request;
}

// Work and authorisation are separate parameters so that a test can make them disagree; a lane
// performs the act only when they name the same kind.
core::ActRequest act_request(core::ActWork work, TransportActKind authorisation,
                             std::uint64_t token) {
  return core::ActRequest{std::nullopt, std::move(work), core::SessionKey{}, token, authorisation};
}

// The iTerm2 scan lane over a runner that records what it is asked to run.
struct Iterm2ScanRig {
  // Shared with the adapter in `run`, so a test scripts the permission answers through this
  // pointer before it starts the run.
  std::shared_ptr<ScriptedTccBackend> backend = std::make_shared<ScriptedTccBackend>();
  std::vector<std::string> runs;
  // What each run gives back. A test replaces it before calling `run`, for example with a function
  // that throws.
  std::function<exec::Bounded()> answer = [] { return exec::Bounded{}; };

  // The runner captures `this`, so the rig has to outlive the adapter's use of it.
  void run(ScriptedCore& core, std::vector<core::ScanRequest> requests) {
    iterm2::LaneEquipment with;
    with.clock = kClock;
    with.runner = [this](const std::string& program, const std::vector<std::string>&,
                         std::optional<std::string_view>, std::chrono::nanoseconds) {
      // The program is noted before `answer` is called, so a run that throws is recorded too.
      runs.push_back(program);
      return answer();
    };
    // Each call makes a reader over a new table with no processes put in, which keeps the
    // machine's real processes out of the result.
    with.processes = [] {
      return std::make_unique<platform::FakeProcessInfo>(
          std::make_shared<platform::FakeProcessTable>());
    };
    iterm2::run_adapter(closed_queue_of(std::move(requests)), core.handle(), std::move(with),
                        backend, agents::AgentObserver::for_process_env());
  }
};

// The request for the other transport comes first, so the answer to the second also shows that the
// lane goes on after passing one over.
TEST(LaneContract, AScanForAnotherTransportIsLoggedAndNotAnswered) {
  ScriptedCore core;
  Iterm2ScanRig rig;
  ::testing::internal::CaptureStderr();
  rig.run(core,
          {scan_request(core::Transport::Ghostty, 1), scan_request(core::Transport::Iterm2, 2)});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tarnwick: the iTerm2 adapter was handed a Ghostty scan request and did not answer "
            "it\n");
  // Waits up to ten seconds for the core to record a scan; the assertion stops the test here if
  // none comes, before the entries are indexed.
  ASSERT_TRUE(core.wait_until([](const auto& seen) { return !seen.scans.empty(); }, 10s));
  const auto seen = core.seen();
  ASSERT_EQ(seen.scans.size(), 1u);  // only the iTerm2 request
  EXPECT_EQ(seen.scans[0].token, 2u);
  EXPECT_EQ(seen.scans[0].revision, 12u);
  EXPECT_EQ(seen.scans[0].result.epoch, 102u);
  EXPECT_TRUE(rig.runs.empty());  // without the automation ticket nothing runs
}

// An exception in the work must not end the lane or leave the core without an answer: its text
// goes into the log line and the core gets a result that reports nothing found.
TEST(LaneContract, AScanWhoseJobIsLostGetsTheNeutralAnswer) {
  ScriptedCore core;
  Iterm2ScanRig rig;
  // With this inspection and the automation ticket the scan gets as far as the runner; the
  // expected line, which carries the runner's own text, depends on that.
  rig.backend->set_inspection(0, TccAnswer{TccInspection::from_apple_events(0), 0});
  // The return type has to be written out: a lambda that only throws is deduced to return void and
  // would not convert to the type of `answer`.
  rig.answer = []() -> exec::Bounded { throw std::runtime_error("the runner broke"); };
  ::testing::internal::CaptureStderr();
  rig.run(core, {scan_request(core::Transport::Iterm2, 3, true)});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tarnwick: an iTerm2 scan did not complete: the runner broke\n");
  ASSERT_TRUE(core.wait_until([](const auto& seen) { return !seen.scans.empty(); }, 10s));
  const auto seen = core.seen();  // a copy: the result below points into it
  const core::ScanResult& result = seen.scans.at(0).result;
  // The failure value is what tells this empty result from a scan that found no sessions.
  EXPECT_EQ(result.failure, core::ScanFailure::AdapterUnresponsive);
  EXPECT_EQ(result.socket_count, 0u);
  EXPECT_TRUE(result.outcomes.empty());
  // std::get throws if `sessions` holds another alternative, so this checks the kind of the list
  // as well as its emptiness.
  EXPECT_TRUE(std::get<std::vector<core::SessionFact>>(result.sessions).empty());
  EXPECT_EQ(result.transport, core::Transport::Iterm2);
  // The epoch is still the request's own, 100 + 3, although the job was lost.
  EXPECT_EQ(result.epoch, 103u);
}

// The work asks for Enter while the authorisation names Paste. The lane compares the two before it
// calls the step, so the counter stays at 0, and the refusal is still reported to the core as a
// failed act.
TEST(LaneContract, AnActNotAuthorisedIsRefusedWithoutTouchingTheTerminal) {
  ScriptedCore core;
  int performed = 0;
  ActStep act = [&](const core::ActRequest&,
                    TransportActKind) -> support::Result<InjectionOutcome, std::string> {
    ++performed;
    return InjectionOutcome{InjectionOutcome::Performed{}};
  };
  ::testing::internal::CaptureStderr();
  run_act_lane(closed_queue_of<core::ActRequest>(
                   {act_request(core::EnterWork{}, TransportActKind::Paste, 7)}),
               core.handle(), *kClock, iterm2::kIterm2Wording, act);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "tarnwick: port-request-7 did not perform its send Enter: the request was refused: its "
            "authorisation does not name the act it asks for\n");
  EXPECT_EQ(performed, 0);
  // No wait is needed: run_act_lane was called on this thread and has already returned.
  const auto seen = core.seen();
  ASSERT_EQ(seen.acts.size(), 1u);
  EXPECT_EQ(seen.acts[0].outcome,
            (InjectionOutcome{InjectionOutcome::Failed{
                "the request was refused: its authorisation does not name the act it asks for"}}));
  // The report carries the kind the work asks for, not the Paste of the authorisation.
  EXPECT_EQ(seen.acts[0].kind, TransportActKind::Enter);
  EXPECT_EQ(seen.acts[0].token, 7u);
}

// Each row runs one act through a new core and checks both what is logged and what the core is
// told.
TEST(LaneContract, EveryOutcomeButPerformedWritesOneLine) {
  struct Case {
    const char* name;
    // What the step returns, next to `reported`, what the core must receive. The two differ only
    // in the lost job's row, where the step has no outcome and the lane supplies one.
    support::Result<InjectionOutcome, std::string> step;
    TransportActKind kind;
    InjectionOutcome reported;
    const char* lines;
  };
  // A lost job leaves open whether the act took place, so it is reported as Unconfirmed and not as
  // Failed.
  const InjectionOutcome lost{
      InjectionOutcome::Unconfirmed{"Tarnwick lost track of the act before it finished"}};
  Case cases[] = {
      {"performed", InjectionOutcome{InjectionOutcome::Performed{}}, TransportActKind::Paste,
       InjectionOutcome{InjectionOutcome::Performed{}}, ""},
      {"unconfirmed", InjectionOutcome{InjectionOutcome::Unconfirmed{"no answer"}},
       TransportActKind::Focus, InjectionOutcome{InjectionOutcome::Unconfirmed{"no answer"}},
       "tarnwick: port-request-5 did not perform its focus: no answer\n"},
      // A partial outcome's line gives what was not done.
      {"partial",
       InjectionOutcome{InjectionOutcome::PartiallyPerformed{"typed", "no Return", false}},
       TransportActKind::Paste,
       InjectionOutcome{InjectionOutcome::PartiallyPerformed{"typed", "no Return", false}},
       "tarnwick: port-request-5 did not perform its paste: no Return\n"},
      {"failed", InjectionOutcome{InjectionOutcome::Failed{"session not found"}},
       TransportActKind::Enter, InjectionOutcome{InjectionOutcome::Failed{"session not found"}},
       "tarnwick: port-request-5 did not perform its send Enter: session not found\n"},
      // A lost job: its own line, then the outcome's.
      {"lost job", support::unexpected(std::string("the job ended without an answer")),
       TransportActKind::Paste, lost,
       "tarnwick: an iTerm2 act did not finish: the job ended without an answer\n"
       "tarnwick: port-request-5 did not perform its paste: Tarnwick lost track of the act "
       "before it finished\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedCore core;
    // The work is chosen to match the row's kind, which is also its authorisation; a mismatch
    // would be refused before the step ran and the row would test nothing of its own.
    core::ActWork work = c.kind == TransportActKind::Paste   ? core::ActWork(core::PasteWork{"x"})
                         : c.kind == TransportActKind::Enter ? core::ActWork(core::EnterWork{})
                                                             : core::ActWork(core::FocusWork{});
    ::testing::internal::CaptureStderr();
    run_act_lane(closed_queue_of<core::ActRequest>({act_request(work, c.kind, 5)}), core.handle(),
                 *kClock, iterm2::kIterm2Wording,
                 [&](const core::ActRequest&, TransportActKind) { return c.step; });
    // The whole captured text is compared, so an additional line fails the row, and the empty text
    // of the first row demands silence.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.lines);
    const auto seen = core.seen();
    ASSERT_EQ(seen.acts.size(), 1u);
    EXPECT_EQ(seen.acts[0].outcome, c.reported);
  }
}

// The core records the reports but does not acknowledge them, so each one fails for the lane. It
// still answers the snapshot query, which makes core_is_gone log its line and return false, and
// the loop takes the next request.
TEST(LaneContract, AnUnansweredReportIsLoggedAndTheLaneServesTheNext) {
  ScriptedCore core;
  core.script([](ScriptedCore::Script& s) { s.acknowledge_reports = false; });
  ::testing::internal::CaptureStderr();
  run_act_lane(closed_queue_of<core::ActRequest>(
                   {act_request(core::FocusWork{}, TransportActKind::Focus, 1),
                    act_request(core::FocusWork{}, TransportActKind::Focus, 2)}),
               core.handle(), *kClock, iterm2::kIterm2Wording,
               [](const core::ActRequest&,
                  TransportActKind) -> support::Result<InjectionOutcome, std::string> {
                 return InjectionOutcome{InjectionOutcome::Performed{}};
               });
  const std::string unanswered =
      "tarnwick: a iTerm2 act report went unanswered while the core was still running; the "
      "adapter is staying up and the drop will settle on its deadline\n";
  // One line for each of the two requests, and nothing else.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), unanswered + unanswered);
  EXPECT_EQ(core.seen().acts.size(), 2u);
}

// With its queue closed the core takes no report and gives no snapshot, so core_is_gone returns
// true without writing anything and the lane returns with a request still queued.
TEST(LaneContract, AStoppedCoreEndsTheLanesSilently) {
  ScriptedCore core;
  core.close_queue();
  int acts = 0;
  ::testing::internal::CaptureStderr();
  // Had the lane gone on, the second request would have reached the step.
  run_act_lane(closed_queue_of<core::ActRequest>(
                   {act_request(core::FocusWork{}, TransportActKind::Focus, 1),
                    act_request(core::FocusWork{}, TransportActKind::Focus, 2)}),
               core.handle(), *kClock, iterm2::kIterm2Wording,
               [&](const core::ActRequest&,
                   TransportActKind) -> support::Result<InjectionOutcome, std::string> {
                 ++acts;
                 return InjectionOutcome{InjectionOutcome::Performed{}};
               });
  // One and not zero, because the step runs before its report is tried; the loss is noticed only
  // afterwards.
  EXPECT_EQ(acts, 1);

  // The scan lane is held to the same rule. The stderr capture begun above is still open, so the
  // last expectation covers both lanes.
  int scans = 0;
  ScanStep scan =
      [&](const core::ScanRequest& request) -> support::Result<core::ScanResult, std::string> {
    ++scans;
    // A complete result made from the request alone, enough for the lane to have something to
    // report.
    return neutral_scan_result(request, *kClock);
  };
  run_scan_lane(closed_queue_of<core::ScanRequest>({scan_request(core::Transport::Iterm2, 1),
                                                    scan_request(core::Transport::Iterm2, 2)}),
                core.handle(), *kClock, iterm2::kIterm2Wording, scan);
  EXPECT_EQ(scans, 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace tarnwick::transports::lane
