// A Drop on the local path driven straight through the drop handlers, with a fake clock
// (instants chosen by the test) and the probe and act lanes stood in by the test taking
// requests from the port queues: the confirmation pauses, Enter and focus, the hosting
// terminal's tab, the deadlines, and the Ghostty probe check.

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "core/actor/browse/browse_handlers.hpp"
#include "core/actor/drop/safety_failure_category.hpp"
#include "core/actor/drop_handlers/drop_rig.hpp"

namespace tarnwick::core {
namespace {

using namespace std::chrono_literals;
using support::MonotonicInstant;

using testing::kDeskAt;
constexpr const char* kHostTty = "/dev/ttys003";
const std::string kAutomation = "System Settings > Privacy & Security > Automation";

// A local tmux pane running Claude Code, optionally shown by an iTerm2 tab whose tmux
// client sits on /dev/ttys003.
struct LocalRig : testing::DropRig {
  std::optional<SessionKey> host;

  explicit LocalRig(bool hosted = false, AgentKind agent = AgentKind::ClaudeCode,
                    AgentStatus status = AgentStatus::Ready) {
    const SessionFact pane = testing::local_agent_pane();
    ScanResult tmux = testing::tmux_scan(pane);
    if (hosted) {
      tmux.outcomes = {SocketOutcome{SocketRef::from_path(testing::kDeskSocket),
                                     SocketResultKind::Listed, "", false}};
      tmux.with_tmux_clients(
          TmuxClientMap().with_socket(testing::kDeskSocket, {{kHostTty, "$1", "main", 10}}));
    }
    testing::register_scan(state, std::move(tmux), next_health_id);
    if (hosted) {
      SessionFact tab = testing::terminal_tab("w0t0", kHostTty, "com.googlecode.iterm2");
      tab.instance = ServerInstanceId{7, 1};
      tab.title = "iTerm2 tab";
      ScanResult scan;
      scan.transport = Transport::Iterm2;
      scan.epoch = 1;
      scan.sessions = std::vector<SessionFact>{tab};
      testing::register_scan(state, std::move(scan), next_health_id);
    }
    key = testing::show_agents(state, Transport::Tmux, agent, status);
    for (const auto& row : state.snapshot.sessions) {
      if (row.key.transport != Transport::Tmux) host = row.key;
    }
    seen = testing::unchanged(pane, true);
  }

  using DropRig::answer_probe;
  // Answers the next probe: the pane unchanged, the program the Drop expects still in front.
  void answer_probe(MonotonicInstant at) {
    const ProbeRequest probe = take_probe();
    PaneObservation observation = seen;
    observation.current_command = probe.expected_command;
    answer_probe(probe, at, std::move(observation));
  }
  // Selection and both probes with the preview on: the Drop waits at its confirmation
  // pause, whose id this answers.
  std::string up_to_preview() {
    state.snapshot.settings.injection_preview = true;
    begin();
    select(t0);
    answer_probe(t0 + 10ms);
    answer_probe(t0 + 20ms);
    return state.snapshot.active_drop->confirmation->id;
  }
  // Selection, both probes, the paste and the third probe: the Drop then waits for Enter
  // (Attach & Send) or focus (attach only) and that act is on the act queue.
  void up_to_last_act(DropIntent intent) {
    begin();
    select(t0, intent);
    answer_probe(t0 + 10ms);
    answer_probe(t0 + 20ms);
    answer_act(take_act(), t0 + 30ms);
    answer_probe(t0 + 40ms);
  }
  const Toast* toast() const {
    return state.snapshot.toasts.empty() ? nullptr : &state.snapshot.toasts.front();
  }
  void deny(PermissionRequirement requirement) {
    state.snapshot.permissions.get(requirement).state = PermissionState::Denied;
  }
};

TmuxFocusFact moved_to(std::string tty) {
  return TmuxFocusFact{TmuxFocusFact::MovedClient{std::move(tty)}};
}

// Each pause, its status label, and the paste once the user confirmed and a fresh probe
// passed the second point.
TEST(DropLocalPath, ConfirmationPauses) {
  struct Case {
    const char* name;
    DropIntent intent;
    AgentKind agent;
    AgentStatus status;
    bool preview;
    bool sole_target;
    bool introduced;  // the session's first-use notice was already recorded in this run
    const char* note;
    const char* label;
  };
  const auto send = DropIntent::AttachAndSend;
  const auto attach = DropIntent::AttachOnly;
  const auto claude = AgentKind::ClaudeCode;
  const auto ready = AgentStatus::Ready;
  const Case cases[] = {
      {"preview", attach, claude, ready, true, false, true, "", "Preview"},
      {"first use before preview", attach, claude, ready, true, false, false, "", "First use"},
      {"sole target with Attach & Send", send, claude, ready, false, true, true, "", "Combination"},
      {"busy agent", send, claude, AgentStatus::Busy, false, false, true, "", "Busy"},
      {"agent that needs a confirmed send", send, AgentKind::Grok, ready, false, false, true, "",
       "Unknown"},
      {"unrecognised program asking for a block", attach, AgentKind::Unknown, ready, false, false,
       true, "line one\nline two", "Unverified"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LocalRig rig(false, c.agent, c.status);
    auto& settings = rig.state.snapshot.settings;
    settings.injection_preview = c.preview;
    settings.attach_and_send_enabled = true;
    settings.auto_select_sole_target = c.sole_target;
    if (c.introduced) settings = settings.with_first_use_notice_recorded(rig.key);
    rig.begin();
    rig.select(rig.t0, c.intent, c.note);
    rig.answer_probe(rig.t0 + 10ms);
    rig.answer_probe(rig.t0 + 20ms);
    ASSERT_EQ(rig.stage(), DropStage::AwaitingConfirm);
    const auto& pause = rig.state.snapshot.active_drop->confirmation;
    ASSERT_TRUE(pause);
    EXPECT_EQ(pause->status, c.label);
    EXPECT_EQ(pause->target, "work");
    EXPECT_FALSE(rig.ports.act->try_receive());  // nothing typed before the answer

    EXPECT_TRUE(
        confirm_drop(rig.state, pause->id, kDeskAt, rig.t0 + 30ms, rig.drop_ports, rig.cell));
    rig.answer_probe(rig.t0 + 40ms);
    const ActRequest paste = rig.take_act();
    EXPECT_EQ(paste.authorisation, TransportActKind::Paste);
    EXPECT_EQ(rig.stage(), DropStage::Validated2);
  }
}

TEST(DropLocalPath, ConfirmingTheFirstUsePauseRecordsTheNoticeAndSavesTheSettings) {
  LocalRig rig;
  const std::string id = rig.up_to_preview();
  rig.take_store_jobs();
  ASSERT_TRUE(confirm_drop(rig.state, id, kDeskAt, rig.t0 + 30ms, rig.drop_ports, rig.cell));
  EXPECT_EQ(drop_deadline(rig.state),
            rig.t0 + 30ms + drop_deadline_span(Transport::Tmux));  // renewed

  EXPECT_TRUE(rig.state.snapshot.settings.has_shown_first_use_notice(rig.key));
  const auto jobs = rig.take_store_jobs();
  ASSERT_EQ(jobs.size(), 1u);
  const auto& save = std::get<persist::SaveSettings>(jobs[0].request);
  EXPECT_TRUE(save.settings.has_shown_first_use_notice(rig.key));
  // Handed over after the snapshot that shows the change was published.
  EXPECT_EQ(jobs[0].revision, rig.published_revision());

  // Declining, or a second confirmation of the same pause, records nothing further.
  EXPECT_FALSE(confirm_drop(rig.state, id, kDeskAt, rig.t0 + 31ms, rig.drop_ports, rig.cell));
  EXPECT_TRUE(rig.take_store_jobs().empty());

  // The next Drop to the session shows the plain preview.
  rig.answer_probe(rig.t0 + 40ms);
  rig.answer_act(rig.take_act(), rig.t0 + 50ms);
  rig.state.snapshot.settings.focus_after_attach = false;
  rig.answer_probe(rig.t0 + 60ms);
  ASSERT_FALSE(rig.state.snapshot.active_drop);
  rig.begin();
  rig.select(rig.t0 + 1s);
  rig.answer_probe(rig.t0 + 1s + 10ms);
  rig.answer_probe(rig.t0 + 1s + 20ms);
  EXPECT_EQ(rig.state.snapshot.active_drop->confirmation->status, "Preview");
}

// A pause for a target that left both the session list and the frozen candidates still
// names its reason, so the pages can confirm it; the point is judged after the answer.
TEST(DropLocalPath, ATargetGoneFromBothListsPausesAsUnverified) {
  LocalRig rig;
  rig.state.snapshot.settings.injection_preview = true;
  rig.begin();
  rig.select(rig.t0);
  rig.answer_probe(rig.t0 + 10ms);
  rig.state.snapshot.sessions.clear();
  rig.state.drop.candidates.clear();
  rig.answer_probe(rig.t0 + 20ms);
  ASSERT_EQ(rig.stage(), DropStage::AwaitingConfirm);
  const auto& pause = rig.state.snapshot.active_drop->confirmation;
  ASSERT_TRUE(pause);
  EXPECT_EQ(pause->status, "Unverified");
  EXPECT_TRUE(confirm_drop(rig.state, pause->id, kDeskAt, rig.t0 + 30ms, rig.drop_ports, rig.cell));
  rig.answer_probe(rig.t0 + 40ms);
  EXPECT_EQ(rig.stage(), DropStage::Failed);
  EXPECT_FALSE(rig.ports.act->try_receive());
}

// The age of a look is taken from the instant the pane was observed when the lane's
// stamp lies between the probe's sending and its report, else from the sending; a local
// report is judged at its own report instant, however late the core handles it.
TEST(DropLocalPath, ObservationInstant) {
  struct Case {
    const char* name;
    std::chrono::nanoseconds observed;  // from the probe's sending
    std::chrono::nanoseconds reported;
    std::chrono::nanoseconds handled;
    bool passes;
  };
  const Case cases[] = {
      {"stamp inside the window", 150ms, 250ms, 250ms, true},
      {"stamp before the sending", -100ms, 100ms, 100ms, true},
      {"stamp after the report", 300ms, 200ms, 200ms, false},
      {"report older than 150 ms", 0ms, 151ms, 151ms, false},
      {"report handled late", 10ms, 20ms, 900ms, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LocalRig rig;
    rig.begin();
    rig.select(rig.t0);
    ProbeReport report = testing::probe_report(rig.take_probe(), rig.t0 + c.reported, rig.seen);
    report.observed_at = rig.t0 + c.observed;
    apply_probe_report(rig.state, report, kDeskAt, rig.t0 + c.handled, rig.drop_ports, rig.cell);
    if (c.passes) {
      EXPECT_EQ(rig.stage(), DropStage::Validated1);
    } else {
      ASSERT_EQ(rig.stage(), DropStage::Failed);
      EXPECT_EQ(rig.state.snapshot.active_drop->failure->blocked->reason,
                "Tarnwick's last look at the target was too old to act on.");
    }
  }
}

TEST(DropLocalPath, AFirstUseNoticeThatCannotBeSavedStillShowsItsHealthEntry) {
  LocalRig rig;
  const std::string id = rig.up_to_preview();
  rig.fill_store_queue();
  ASSERT_TRUE(confirm_drop(rig.state, id, kDeskAt, rig.t0 + 30ms, rig.drop_ports, rig.cell));
  EXPECT_TRUE(rig.state.snapshot.settings.has_shown_first_use_notice(rig.key));
  const AppSnapshot published = *rig.cell.read().value;
  EXPECT_FALSE(published.health.empty());
  EXPECT_EQ(published.health, rig.state.snapshot.health);
}

TEST(DropLocalPath, AttachAndSendWithFocusSettlesOnTheFocusReport) {
  LocalRig rig;
  rig.state.snapshot.settings.attach_and_send_enabled = true;
  rig.up_to_last_act(DropIntent::AttachAndSend);
  rig.answer_act(rig.take_act(), rig.t0 + 50ms);  // Enter
  const ActRequest focus = rig.take_act();
  ASSERT_EQ(focus.authorisation, TransportActKind::Focus);
  EXPECT_EQ(rig.stage(), DropStage::Focusing);
  // The focus has its own 2.8 s from the Enter report.
  EXPECT_EQ(drop_deadline(rig.state), rig.t0 + 50ms + kFocusSpan);

  rig.answer_act(focus, rig.t0 + 60ms, {InjectionOutcome::Performed{}}, moved_to("/dev/ttys009"));
  EXPECT_FALSE(rig.state.snapshot.active_drop);
  ASSERT_TRUE(rig.toast());
  EXPECT_EQ(rig.toast()->message, "Sent to work — switch to its tab");
  EXPECT_EQ(rig.toast()->user_action,
            "If its tab is not in front, switch to it. The prompt was submitted.");
  EXPECT_EQ(rig.state.history.records.at(0).result.text(), "done");
}

// A refused or failed Drop writes one diagnostic line: its cause, and what each step took
// in milliseconds from the choice of the target. The line names no target and repeats no
// evidence an adapter gave (it may hold paths); a delivered Drop writes none.
TEST(DropLocalPath, ARefusedOrFailedDropWritesOneLineWithItsCauseAndItsSteps) {
  const auto deadline = whole_milliseconds(drop_deadline_span(Transport::Tmux));
  const std::string first_steps =
      "probe 1 sent 0, seen 10, answered 10, taken 10; probe 2 sent 10, seen 20, answered 20, "
      "taken 20; ";
  struct Case {
    const char* why;
    std::function<void(LocalRig&)> drive;  // from the selection at t0 on
    std::string line;
  };
  const Case cases[] = {
      {"the pane seen 160 ms before its last reading, at the third point",
       [](LocalRig& rig) {
         rig.answer_probe(rig.t0 + 10ms);
         rig.answer_probe(rig.t0 + 20ms);
         rig.answer_act(rig.take_act(), rig.t0 + 30ms);
         ProbeReport report = testing::probe_report(rig.take_probe(), rig.t0 + 200ms, rig.seen);
         report.observed_at = rig.t0 + 40ms;
         apply_probe_report(rig.state, report, kDeskAt, rig.t0 + 205ms, rig.drop_ports, rig.cell);
       },
       "tarnwick: drop-1 was refused at validation point 3: Tarnwick's last look at the target "
       "was too old to act on.; steps in ms from the choice of target: " +
           first_steps +
           fmt::format("paste sent 20, answered 30; probe 3 sent 30, seen 40, answered 200, "
                       "taken 205; deadline {}\n",
                       deadline)},
      {"a paste the pane did not show",
       [](LocalRig& rig) {
         rig.answer_probe(rig.t0 + 10ms);
         rig.answer_probe(rig.t0 + 20ms);
         rig.answer_act(rig.take_act(), rig.t0 + 30ms,
                        {InjectionOutcome::Unconfirmed{"nothing on /tmp/tmux-0/default yet"}});
       },
       "tarnwick: drop-1 failed: its paste was reported Unconfirmed; steps in ms from the choice "
       "of target: " +
           first_steps + fmt::format("paste sent 20, answered 30; deadline {}\n", deadline)},
      {"the first probe never answered",
       [](LocalRig& rig) {
         rig.take_probe();
         rig.tick(rig.t0 + drop_deadline_span(Transport::Tmux));
       },
       fmt::format("tarnwick: drop-1 was refused at validation point 1: The terminal did not "
                   "answer Tarnwick's check in time.; steps in ms from the choice of target: "
                   "probe 1 sent 0, no answer; deadline {0}, passed {0}\n",
                   deadline)},
      {"delivered",
       [](LocalRig& rig) {
         rig.answer_probe(rig.t0 + 10ms);
         rig.answer_probe(rig.t0 + 20ms);
         rig.answer_act(rig.take_act(), rig.t0 + 30ms);
         rig.answer_probe(rig.t0 + 40ms);
         rig.answer_act(rig.take_act(), rig.t0 + 50ms);  // focus
         EXPECT_FALSE(rig.state.snapshot.active_drop);
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    LocalRig rig;
    rig.begin();
    rig.select(rig.t0);
    ::testing::internal::CaptureStderr();
    c.drive(rig);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
  }
}

// Each deadline a local Drop can miss, at the instant it falls due.
TEST(DropLocalPath, MissedDeadlines) {
  enum class Waits { FirstProbe, Enter, Focus };
  struct Case {
    const char* name;
    Waits waits;
    std::chrono::nanoseconds due;  // from the selection (Enter: not renewed by the paste)
    bool settled;
    const char* message;
    const char* user_action;
  };
  const Case cases[] = {
      {"first probe", Waits::FirstProbe, drop_deadline_span(Transport::Tmux), false, nullptr,
       nullptr},
      {"Enter", Waits::Enter, drop_deadline_span(Transport::Tmux), false,
       "Tarnwick did not hear back about the send to work.",
       "The text is in that pane and only the Enter is in doubt. Check the pane and press Enter "
       "yourself if the prompt is still waiting — using Retarget would deliver the text a "
       "second time and submit it."},
      {"focus", Waits::Focus, 40ms + kFocusSpan, true, "Attached to work — switch to its tab",
       "Press Enter in that pane to send it."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LocalRig rig;
    rig.state.snapshot.settings.attach_and_send_enabled = true;
    if (c.waits == Waits::FirstProbe) {
      rig.begin();
      rig.select(rig.t0);
      rig.take_probe();
    } else {
      rig.up_to_last_act(c.waits == Waits::Enter ? DropIntent::AttachAndSend
                                                 : DropIntent::AttachOnly);
      rig.take_act();
    }
    const auto due = rig.t0 + c.due;
    EXPECT_EQ(expire_drop_deadline(rig.state, due - 1ns, kDeskAt, rig.drop_ports, rig.cell), due);
    EXPECT_EQ(expire_drop_deadline(rig.state, due, kDeskAt, rig.drop_ports, rig.cell),
              std::nullopt);
    EXPECT_EQ(rig.state.snapshot.active_drop.has_value(), !c.settled);
    if (!c.settled) {
      EXPECT_EQ(rig.stage(), DropStage::Failed);
    }
    if (c.message) {
      ASSERT_TRUE(rig.toast());
      EXPECT_EQ(rig.toast()->message, c.message);
      EXPECT_EQ(rig.toast()->user_action, c.user_action);
    }
    if (c.waits == Waits::Enter) {
      // Only the Enter is in doubt: no Retarget, which would deliver the text again.
      for (const auto& action : rig.toast()->actions) {
        EXPECT_FALSE(
            std::holds_alternative<ToastActionKind::ChooseAnotherSession>(action.kind.value));
      }
    }
  }
}

// The deadline is made from the steps' budgets: a Drop whose every step takes its whole
// budget and hand-over, as slow as a Drop can be without any step overrunning, is not
// failed by its deadline, whether it ends at the paste's check or at Enter.
TEST(DropLocalPath, ADropWhoseStepsEachTakeTheirWholeBudgetIsNotFailedByItsDeadline) {
  const auto probe_step = probe_budget(Transport::Tmux) + kStepHandOver;
  const auto paste_step = act_budget(Transport::Tmux, TransportActKind::Paste) + kStepHandOver;
  const auto enter_step = act_budget(Transport::Tmux, TransportActKind::Enter) + kStepHandOver;
  for (DropIntent intent : {DropIntent::AttachOnly, DropIntent::AttachAndSend}) {
    SCOPED_TRACE(intent == DropIntent::AttachOnly ? "attach only" : "Attach & Send");
    LocalRig rig;
    rig.state.snapshot.settings.attach_and_send_enabled = true;
    rig.begin();
    rig.select(rig.t0, intent);
    MonotonicInstant at = rig.t0;
    // The step's report comes when its whole allowance is spent; the deadline has not
    // passed the moment before.
    auto step = [&](std::chrono::nanoseconds takes) {
      at += takes;
      EXPECT_EQ(rig.tick(at - 1ns), drop_deadline(rig.state));
      ASSERT_NE(rig.stage(), DropStage::Failed);
    };
    step(probe_step);
    rig.answer_probe(at);
    step(probe_step);
    rig.answer_probe(at);
    step(paste_step);
    rig.answer_act(rig.take_act(), at);
    step(probe_step);
    rig.answer_probe(at);
    if (intent == DropIntent::AttachAndSend) {
      step(enter_step);
      rig.answer_act(rig.take_act(), at);
    }
    // Delivered: the focus act follows.
    EXPECT_EQ(rig.take_act().authorisation, TransportActKind::Focus);
    EXPECT_EQ(rig.stage(), DropStage::Focusing);
  }
}

// The text was pasted and read back; the look at the pane that follows (the third
// validation point) does not come back with a reading, as when the machine is too busy
// for the probe's budget. An attach-only Drop is then delivered, with nothing more done
// in the pane (no focus) and a diagnostic line; it is never recorded failed, which would
// offer a Retarget that types the text twice. With Attach & Send the Enter is not
// pressed without that look, and the Drop fails with the text in the pane.
TEST(DropLocalPath, AnAttachOnlyDropWhoseLastLookDoesNotComeBackIsDelivered) {
  struct Case {
    const char* why;
    DropIntent intent;
    bool timed_out;  // else the report comes without a reading
    bool delivered;
  };
  const Case cases[] = {
      {"attach only, no report in time", DropIntent::AttachOnly, true, true},
      {"attach only, a report without a reading", DropIntent::AttachOnly, false, true},
      {"Attach & Send, no report in time", DropIntent::AttachAndSend, true, false},
      {"Attach & Send, a report without a reading", DropIntent::AttachAndSend, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    LocalRig rig;
    rig.state.snapshot.settings.attach_and_send_enabled = true;
    rig.begin();
    rig.select(rig.t0, c.intent);
    rig.answer_probe(rig.t0 + 10ms);
    rig.answer_probe(rig.t0 + 20ms);
    rig.answer_act(rig.take_act(), rig.t0 + 30ms);
    const ProbeRequest third = rig.take_probe();
    ::testing::internal::CaptureStderr();
    if (c.timed_out) {
      rig.tick(*drop_deadline(rig.state));
    } else {
      ProbeReport report = testing::probe_report(third, rig.t0 + 40ms, rig.seen);
      report.pane = ProbeReport::NotRead{};
      apply_probe_report(rig.state, report, kDeskAt, rig.t0 + 40ms, rig.drop_ports, rig.cell);
    }
    const std::string logged = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(rig.ports.act->try_receive());  // neither Enter nor focus
    if (c.delivered) {
      EXPECT_FALSE(rig.state.snapshot.active_drop);
      ASSERT_FALSE(rig.state.history.records.empty());
      EXPECT_EQ(rig.state.history.records.at(0).result.text(), "done");
      ASSERT_TRUE(rig.toast());
      EXPECT_EQ(rig.toast()->outcome, ToastOutcome::Success);
      EXPECT_THAT(logged, ::testing::StartsWith(
                              "tarnwick: drop-1 was attached without Tarnwick's last look at the "
                              "pane ("));
    } else {
      ASSERT_TRUE(rig.state.snapshot.active_drop);
      EXPECT_EQ(rig.stage(), DropStage::Failed);
      EXPECT_THAT(logged, ::testing::HasSubstr("was refused at validation point 3"));
    }
  }
}

// A Drop that failed once its text was pasted and read back keeps it in that pane, and
// the Enter may yet arrive there: aimed again, from the list or through the remembered
// target, it would type the text a second time. Such a Drop stays failed and says why; a
// pick of the same row afterwards sends nothing. A Drop that failed before its text went
// in, or whose paste only may have arrived (its toast offers Retarget after a look at the
// pane), goes back to target choice.
TEST(DropLocalPath, AFailedDropIsAimedAgainOnlyWhileItsTextIsNotInThePane) {
  enum class Fails {
    FirstProbe,
    PasteFailed,
    PasteUnconfirmed,
    LastLookUnread,
    EnterTimedOut,
    EnterUnconfirmed,
    EnterFailed
  };
  struct Case {
    const char* why;
    Fails fails;
    bool text_in_pane;
  };
  const Case cases[] = {
      {"the first look at the pane never came back", Fails::FirstProbe, false},
      {"the paste was reported not done", Fails::PasteFailed, false},
      {"the paste could not be confirmed", Fails::PasteUnconfirmed, false},
      {"pasted, then the look before Enter came back unread", Fails::LastLookUnread, true},
      {"pasted, then no report of the Enter in time", Fails::EnterTimedOut, true},
      {"pasted, then the Enter could not be confirmed", Fails::EnterUnconfirmed, true},
      {"pasted, then the Enter was reported not done", Fails::EnterFailed, true},
  };
  const CoreError in_pane = refused(
      "This drop's text is already in the pane it was sent to, so sending the drop again would "
      "deliver the text a second time.",
      "Check that pane and press Enter yourself if the prompt is still waiting, or cancel this "
      "drop and take a new capture to send it somewhere else.");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    LocalRig rig;
    rig.state.snapshot.settings.attach_and_send_enabled = true;
    // An earlier Drop to the pane leaves it the remembered target.
    rig.up_to_last_act(DropIntent::AttachOnly);
    rig.answer_act(rig.take_act(), rig.t0 + 50ms);
    ASSERT_FALSE(rig.state.snapshot.active_drop);
    rig.t0 += 10s;

    rig.begin();
    rig.select(rig.t0, DropIntent::AttachAndSend);
    if (c.fails == Fails::FirstProbe) {
      rig.take_probe();
      rig.tick(*drop_deadline(rig.state));
    } else {
      rig.answer_probe(rig.t0 + 10ms);
      rig.answer_probe(rig.t0 + 20ms);
      const ActRequest paste = rig.take_act();
      if (c.fails == Fails::PasteFailed) {
        rig.answer_act(paste, rig.t0 + 30ms, {InjectionOutcome::Failed{"no pane"}});
      } else if (c.fails == Fails::PasteUnconfirmed) {
        rig.answer_act(paste, rig.t0 + 30ms, {InjectionOutcome::Unconfirmed{"no readback"}});
      } else {
        rig.answer_act(paste, rig.t0 + 30ms);
        const ProbeRequest third = rig.take_probe();
        if (c.fails == Fails::LastLookUnread) {
          ProbeReport report = testing::probe_report(third, rig.t0 + 40ms, rig.seen);
          report.pane = ProbeReport::NotRead{};
          apply_probe_report(rig.state, report, kDeskAt, rig.t0 + 40ms, rig.drop_ports, rig.cell);
        } else {
          rig.answer_probe(third, rig.t0 + 40ms, [&] {
            PaneObservation seen = rig.seen;
            seen.current_command = third.expected_command;
            return seen;
          }());
          const ActRequest enter = rig.take_act();
          ASSERT_EQ(enter.authorisation, TransportActKind::Enter);
          if (c.fails == Fails::EnterTimedOut) {
            rig.tick(*drop_deadline(rig.state));
          } else if (c.fails == Fails::EnterUnconfirmed) {
            rig.answer_act(enter, rig.t0 + 50ms, {InjectionOutcome::Unconfirmed{"no answer"}});
          } else {
            rig.answer_act(enter, rig.t0 + 50ms, {InjectionOutcome::Failed{"refused"}});
          }
        }
      }
    }
    ASSERT_TRUE(rig.state.snapshot.active_drop);
    ASSERT_EQ(rig.stage(), DropStage::Failed);

    ::testing::internal::CaptureStderr();
    const auto answer = retarget_drop(rig.state, kDeskAt, rig.cell);
    const std::string logged = ::testing::internal::GetCapturedStderr();
    if (!c.text_in_pane) {
      ASSERT_TRUE(answer.has_value());
      EXPECT_TRUE(answer.value());
      EXPECT_EQ(rig.stage(), DropStage::Retargeting);
      continue;
    }
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), in_pane);
    EXPECT_EQ(logged, "tarnwick: drop-2 was not sent again: its text is already in a pane\n");
    EXPECT_EQ(rig.stage(), DropStage::Failed);

    // The same row picked afterwards, and the remembered target, send nothing, and say
    // what the refusal to aim it again says: a pick answered "choose the session again"
    // would only lead back here.
    DropContext context;
    context.image_path = rig.image_path;
    const auto picked =
        select_drop_target(rig.state, std::nullopt, rig.key, kDeskAt, rig.t0 + 1s, context,
                           DropIntent::AttachAndSend, rig.drop_ports, rig.cell);
    ASSERT_FALSE(picked.has_value());
    EXPECT_EQ(picked.error(), in_pane);
    const auto remembered =
        select_remembered_target(rig.state, std::nullopt, std::nullopt, rig.key, kDeskAt,
                                 rig.t0 + 1s, context, rig.drop_ports, rig.cell);
    ASSERT_FALSE(remembered.has_value());
    EXPECT_EQ(remembered.error(), in_pane);
    EXPECT_EQ(rig.stage(), DropStage::Failed);
    EXPECT_FALSE(rig.ports.probe->try_receive());
    EXPECT_FALSE(rig.ports.act->try_receive());
  }
}

TEST(DropLocalPath, AMissedProbeRecordsHowLongTheCheckWasOut) {
  LocalRig rig;
  const std::string id = rig.begin();
  rig.select(rig.t0);
  rig.answer_probe(rig.t0 + 300ms);  // point 1 passed; the second probe leaves at 300 ms
  rig.take_probe();
  expire_drop_deadline(rig.state, rig.t0 + drop_deadline_span(Transport::Tmux), kDeskAt,
                       rig.drop_ports, rig.cell);
  const auto events = rig.state.domain_event_log();
  ASSERT_FALSE(events.empty());
  const auto& blocked = std::get<domain_event::SafetyBlocked>(events.back().kind);
  EXPECT_EQ(blocked.reason, BlockReason::Kind::CheckTimedOut);
  EXPECT_EQ(blocked.elapsed_ms, whole_milliseconds(drop_deadline_span(Transport::Tmux) - 300ms));
  EXPECT_EQ(blocked.failure_category, telemetry::SafetyFailureKind::Other);
  EXPECT_EQ(events.back().drop, id);
}

TEST(DropLocalPath, CancelAfterTheTargetWasChosen) {
  LocalRig rig;
  rig.begin();
  rig.select(rig.t0, DropIntent::AttachOnly);
  const ProbeRequest probe = rig.take_probe();
  rig.take_store_jobs();
  EXPECT_TRUE(cancel_drop(rig.state, kDeskAt, rig.cell));
  EXPECT_FALSE(rig.state.snapshot.active_drop);
  const auto& record = rig.state.history.records.at(0);
  EXPECT_EQ(record.result.text(), "cancelled");
  EXPECT_TRUE(record.target);
  ASSERT_TRUE(record.action);
  EXPECT_EQ(record.action->text(), "attachOnly");
  // The cancelled target is not remembered.
  for (const auto& job : rig.take_store_jobs()) {
    EXPECT_NE(kind_of(job.request), StoreJobKind::SaveLastTarget);
  }
  // The probe's late answer finds nothing to continue.
  const auto revision = rig.published_revision();
  ProbeReport late;
  late.probe = probe.probe;
  late.reported_at = rig.t0 + 10ms;
  apply_probe_report(rig.state, late, kDeskAt, rig.t0 + 10ms, rig.drop_ports, rig.cell);
  EXPECT_EQ(rig.published_revision(), revision);
}

// After the pane was focused, the iTerm2 tab whose tmux client shows it is brought
// forward too; its report, or its deadline, settles the follow-up.
TEST(DropLocalPath, HostingTerminalFocus) {
  enum class HostAnswer { Performed, Failed, Silent };
  struct Case {
    const char* name;
    const char* client;  // the tmux client the pane's focus moved
    bool queue_full;     // the act queue has no room for the host's focus
    HostAnswer answer;
    const char* user_action;  // of the toast shown in the end; none: no toast
  };
  const std::string delivered = "Press Enter in that pane to send it.";
  const std::string note = " Tarnwick is not allowed to control iTerm2: turn it on in " +
                           kAutomation + " > Tarnwick > iTerm2.";
  const std::string failed = delivered + note;
  // The pane's own terminal is not known: the note names every terminal refused.
  const std::string tab_instruction =
      "If its tab is not in front, switch to it. " + delivered +
      " Tarnwick is not allowed to control iTerm2. If that session is in iTerm2, allow it in " +
      kAutomation + " > Tarnwick > iTerm2.";
  const Case cases[] = {
      {"host brought forward", kHostTty, false, HostAnswer::Performed, nullptr},
      {"host focus failed", kHostTty, false, HostAnswer::Failed, failed.c_str()},
      {"host never answered", kHostTty, false, HostAnswer::Silent, failed.c_str()},
      {"another client moved", "/dev/ttys009", false, HostAnswer::Performed,
       tab_instruction.c_str()},
      {"no room for the host's focus", kHostTty, true, HostAnswer::Performed, delivered.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LocalRig rig(true);
    ASSERT_TRUE(rig.host);
    rig.deny(PermissionRequirement::Iterm2Automation);
    rig.up_to_last_act(DropIntent::AttachOnly);
    const ActRequest focus = rig.take_act();
    if (c.queue_full) {
      rig.ports.act->try_send(ActRequest{});
      rig.ports.act->try_send(ActRequest{});
    }
    const auto reported = rig.t0 + 50ms;
    rig.answer_act(focus, reported, {InjectionOutcome::Performed{}}, moved_to(c.client));
    EXPECT_FALSE(rig.state.snapshot.active_drop);  // the Drop settled with the pane's focus
    EXPECT_EQ(rig.state.history.records.size(), 1u);

    const bool jumped = std::string(c.client) == kHostTty && !c.queue_full;
    EXPECT_EQ(rig.state.browse.parked.has_value(), jumped);
    if (jumped) {
      EXPECT_FALSE(rig.toast());  // the pane's tab is told only if the host's focus fails
      const ActRequest hosting = rig.take_act();
      EXPECT_EQ(hosting.target, *rig.host);
      EXPECT_EQ(hosting.authorisation, TransportActKind::Focus);
      EXPECT_EQ(hosting.expected_tty, "ttys003");
      const auto due = reported + kFocusSpan;
      EXPECT_EQ(expire_browse_jump(rig.state, due - 1ns, *rig.ports.act, rig.cell), due);
      if (c.answer == HostAnswer::Silent) {
        EXPECT_EQ(expire_browse_jump(rig.state, due, *rig.ports.act, rig.cell), std::nullopt);
      } else {
        rig.answer_act(hosting, reported + 10ms,
                       c.answer == HostAnswer::Performed
                           ? InjectionOutcome{InjectionOutcome::Performed{}}
                           : InjectionOutcome{InjectionOutcome::Failed{"no such tab"}});
      }
      EXPECT_FALSE(rig.state.browse.parked);
    }
    if (c.user_action) {
      ASSERT_TRUE(rig.toast());
      EXPECT_EQ(rig.toast()->message, "Attached to work — switch to its tab");
      EXPECT_EQ(rig.toast()->user_action, c.user_action);
    } else {
      EXPECT_FALSE(rig.toast());
    }
  }
}

TEST(DropLocalPath, TheDeadlineTickAnswersTheHostingFocusDeadline) {
  LocalRig rig(true);
  rig.up_to_last_act(DropIntent::AttachOnly);
  rig.answer_act(rig.take_act(), rig.t0 + 50ms, {InjectionOutcome::Performed{}},
                 moved_to(kHostTty));
  ASSERT_TRUE(rig.state.browse.parked);
  // The Drop has settled; only the follow-up has a deadline left.
  EXPECT_EQ(expire_drop_deadline(rig.state, rig.t0 + 60ms, kDeskAt, rig.drop_ports, rig.cell),
            std::nullopt);
  EXPECT_EQ(earliest_deadline(std::nullopt, expire_browse_jump(rig.state, rig.t0 + 60ms,
                                                               *rig.ports.act, rig.cell)),
            rig.t0 + 50ms + kFocusSpan);
  // A report for another token leaves the follow-up waiting.
  ActReport other;
  other.token = rig.state.browse.parked->token + 100;
  other.kind = TransportActKind::Focus;
  other.outcome = InjectionOutcome{InjectionOutcome::Failed{"other"}};
  EXPECT_FALSE(settle_focus_report(rig.state, other, rig.t0 + 70ms, *rig.ports.act, rig.cell));
  EXPECT_TRUE(rig.state.browse.parked);
}

// The same follow-up serves a focus outside a Drop: a plan for a tmux pane moves on to
// the hosting terminal when the pane's client is shown there, and says what it could not
// confirm otherwise.
TEST(DropLocalPath, FocusFollowUpOfASession) {
  struct Case {
    const char* name;
    bool hosted;
    std::optional<TmuxFocusFact> fact;             // of the pane's focus report
    std::optional<InjectionOutcome> host_outcome;  // none: the plan does not reach the host
    const char* message;                           // of the toast shown in the end; none: no toast
    const char* user_action;
  };
  const std::string unconfirmed = "If it is not visible, switch to its tab or window yourself.";
  const std::string iterm2_note = " Tarnwick is not allowed to control iTerm2: turn it on in " +
                                  kAutomation + " > Tarnwick > iTerm2.";
  const std::string host_unconfirmed = unconfirmed + iterm2_note;
  const std::string pane_unconfirmed =
      unconfirmed +
      " Tarnwick is not allowed to control iTerm2. If that session is in iTerm2, "
      "allow it in " +
      kAutomation + " > Tarnwick > iTerm2.";
  const char* tab = "Tarnwick could not confirm that session's tab or window is in front.";
  const Case cases[] = {
      {"host brought forward", true, moved_to(kHostTty),
       InjectionOutcome{InjectionOutcome::Performed{}}, nullptr, nullptr},
      {"host not brought forward", true, moved_to(kHostTty),
       InjectionOutcome{InjectionOutcome::Unconfirmed{"no tab"}}, tab, host_unconfirmed.c_str()},
      {"pane without a host", false, moved_to(kHostTty), std::nullopt, tab,
       pane_unconfirmed.c_str()},
      {"no client attached", true, TmuxFocusFact{TmuxFocusFact::NoAttachedClient{}}, std::nullopt,
       "No terminal tab is showing work, so Tarnwick switched nothing.",
       "Copy the attach command and run it in the terminal tab you want."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LocalRig rig(c.hosted);
    rig.deny(PermissionRequirement::Iterm2Automation);
    const std::uint64_t token = rig.state.mint_token();
    rig.state.browse.parked =
        ParkedBrowseJump{focus_plan(rig.state, rig.key, std::nullopt), rig.t0 + 1s, token, token};
    ActReport report;
    report.token = token;
    report.kind = TransportActKind::Focus;
    report.outcome = InjectionOutcome{InjectionOutcome::Performed{}};
    report.tmux_focus = c.fact;
    ASSERT_TRUE(settle_focus_report(rig.state, report, rig.t0 + 10ms, *rig.ports.act, rig.cell));
    if (c.host_outcome) {
      ASSERT_TRUE(rig.state.browse.parked);
      EXPECT_EQ(rig.state.browse.parked->deadline, rig.t0 + 10ms + kFocusSpan);
      const ActRequest hosting = rig.take_act();
      EXPECT_EQ(hosting.target, *rig.host);
      EXPECT_EQ(hosting.expected_tty, "ttys003");
      ActReport answer;
      answer.token = hosting.token;
      answer.kind = TransportActKind::Focus;
      answer.outcome = *c.host_outcome;
      EXPECT_TRUE(settle_focus_report(rig.state, answer, rig.t0 + 20ms, *rig.ports.act, rig.cell));
    }
    EXPECT_FALSE(rig.state.browse.parked);
    if (c.message) {
      ASSERT_TRUE(rig.toast());
      EXPECT_EQ(rig.toast()->message, c.message);
      EXPECT_EQ(rig.toast()->user_action, c.user_action);
    } else {
      EXPECT_FALSE(rig.toast());
    }
  }
}

TEST(DropLocalPath, SafetyFailureCategories) {
  struct Case {
    BlockReason reason;
    const char* category;
  };
  // Every refusal of the usage-data table; the check a pre-act check names decides.
  const Case cases[] = {
      {BlockReason::ghostty_native(GhosttyNativeFailure::TargetGone), "other"},
      {BlockReason::observation_too_old(400, 150), "other"},
      {BlockReason::remote_check_too_slow(900, 500), "other"},
      {BlockReason::observation_age_unknown(20), "other"},
      {BlockReason::mismatch(Check::Session), "sessionMissing"},
      {BlockReason::unverified(Check::Session), "sessionMissing"},
      {BlockReason::mismatch(Check::Program), "agentMissing"},
      {BlockReason::unverified(Check::Program), "agentMissing"},
      {BlockReason::mismatch(Check::Identity), "identityConflict"},
      {BlockReason::unverified(Check::Identity), "identityConflict"},
      {BlockReason::mismatch(Check::Readiness), "inputBlocked"},
      {BlockReason::unverified(Check::Readiness), "inputBlocked"},
      {BlockReason::mismatch(Check::Typing), "other"},
      {BlockReason::unverified(Check::Typing), "other"},
      {BlockReason::mismatch(Check::PasteAsBlock), "other"},
      {BlockReason::unverified(Check::PasteAsBlock), "other"},
      {BlockReason::pane_reassigned(1, 2), "sessionMissing"},
      // What the user picked has nothing left in it to type into.
      {BlockReason::program_exited(), "sessionMissing"},
      {BlockReason::pane_state(PaneStateProblem::CopyMode), "inputBlocked"},
      {BlockReason::pane_state(PaneStateProblem::NoClientAttached), "inputBlocked"},
      {BlockReason::unrecognised_program(), "other"},
      {BlockReason::terminal_unreachable(), "other"},
      {BlockReason::check_timed_out(20), "other"},
      {BlockReason::prompt_shape(PromptShapeProblem::CarriageReturn), "other"},
      {BlockReason::attach_and_send_off(), "other"},
      {BlockReason::agent_awaiting_answer(), "agentStateBlocked"},
      {BlockReason::image_unavailable(), "other"},
      {BlockReason::capability_withheld(WithheldCapability{}), "other"},
      {BlockReason::remote_staging(RemoteStagingProblem{RemoteStagingProblem::Kind::Busy}),
       "other"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason.message());
    EXPECT_EQ(telemetry::json_name(safety_failure_category(c.reason)), c.category);
  }
}

// --- Ghostty -------------------------------------------------------------------------

GhosttySessionFact surface(std::string terminal = "t1") {
  GhosttySessionFact fact;
  fact.instance = ServerInstanceId{300, 2};
  fact.terminal = std::move(terminal);
  fact.name = "agent";
  fact.device = GhosttyTerminalDevice{"/dev/ttys010", "claude"};
  fact.pid = 700;
  fact.observation =
      GhosttyObservation{true, true, ClosedFact::Granted, ClosedFact::Granted, ClosedFact::Granted};
  fact.measured_column = GhosttyMeasuredColumn{"native-process-api", true, true, false, true};
  return fact;
}

struct GhosttyRig {
  SessionRegistry registry;
  SessionKey key;

  GhosttyRig() {
    ScanResult scan;
    scan.transport = Transport::Ghostty;
    scan.epoch = 1;
    scan.sessions = std::vector<GhosttySessionFact>{surface()};
    std::uint64_t ids = 1;
    EXPECT_TRUE(registry.apply_scan_under(std::move(scan), TransportActivation::Auto, ids));
    key = registry.sessions().begin()->second.key;
  }
};

TEST(DropLocalPath, GhosttyProbeCheck) {
  const MonotonicInstant now(std::chrono::seconds(50));
  struct Case {
    const char* name;
    std::optional<GhosttyProbeReading> reading;
    std::chrono::nanoseconds age;
    std::optional<BlockReason> refusal;
  };
  GhosttySessionFact hidden = surface();
  hidden.measured_column->exposes_pane_process = false;
  GhosttySessionFact no_process = surface();
  no_process.device.reset();
  const Case cases[] = {
      {"accepted", surface(), 150ms, std::nullopt},
      {"no surface answered", std::nullopt, 0ms, BlockReason::unverified(Check::Session)},
      {"answer too old", surface(), 151ms, BlockReason::observation_too_old(151, 150)},
      {"answer dated after now", surface(), -2ms, BlockReason::observation_age_unknown(2)},
      {"native observation failed", GhosttyProbeFailure{GhosttyNativeFailure::AutomationDenied, {}},
       0ms, BlockReason::ghostty_native(GhosttyNativeFailure::AutomationDenied)},
      {"another surface", surface("t2"), 0ms, BlockReason::unverified(Check::Session)},
      {"pane process hidden by the build", hidden, 0ms,
       BlockReason::capability_withheld(
           {CapabilitySlot::Paste, CapabilityBlocker::PaneProcessHidden, 2})},
      {"no process details", no_process, 0ms, BlockReason::unverified(Check::Program)},
  };
  GhosttyRig rig;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto judged = judge_ghostty_probe(rig.registry, rig.key, c.reading,
                                            ForegroundReading::Matches, now - c.age, now, false);
    if (c.refusal) {
      ASSERT_FALSE(judged.has_value());
      EXPECT_EQ(judged.error(), *c.refusal);
      continue;
    }
    ASSERT_TRUE(judged.has_value());
    EXPECT_EQ(judged->status.current_command, "claude");
    EXPECT_EQ(judged->status.foreground, ForegroundReading::Matches);
    EXPECT_EQ(judged->seen.tty, "/dev/ttys010");
    EXPECT_EQ(judged->seen.pane_pid, 700u);
  }
}

TEST(DropLocalPath, AGhosttyDropIsJudgedOnItsSurface) {
  struct Case {
    const char* name;
    std::optional<GhosttyProbeReading> reading;
    std::optional<std::string> blocked;
  };
  const Case cases[] = {
      {"surface unchanged", surface(), std::nullopt},
      {"Ghostty gone", GhosttyProbeFailure{GhosttyNativeFailure::TargetGone, {}},
       "Ghostty is not running or the selected terminal is gone."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::DropRig rig;
    GhosttyRig ghostty;
    rig.state.registry = ghostty.registry;
    testing::show_agents(rig.state, Transport::Ghostty);
    rig.key = ghostty.key;
    rig.begin();
    rig.select(rig.t0);
    ProbeReport report;
    report.probe = rig.take_probe().probe;
    report.reported_at = rig.t0 + 5ms;
    report.foreground = ForegroundReading::Matches;
    report.ghostty = c.reading;
    apply_probe_report(rig.state, report, kDeskAt, rig.t0 + 6ms, rig.drop_ports, rig.cell);
    const auto& drop = *rig.state.snapshot.active_drop;
    if (c.blocked) {
      EXPECT_EQ(drop.stage, DropStage::Failed);
      ASSERT_TRUE(drop.failure && drop.failure->blocked);
      EXPECT_EQ(drop.failure->blocked->reason, *c.blocked);
    } else {
      EXPECT_EQ(drop.stage, DropStage::Validated1);
      EXPECT_TRUE(rig.ports.probe->try_receive());  // the second probe
    }
  }
}

}  // namespace
}  // namespace tarnwick::core
