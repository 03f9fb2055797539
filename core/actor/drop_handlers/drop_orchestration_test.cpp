/*
 * Plays a Drop from its beginning to its end against the core's handlers and checks what each step
 * leaves behind: the stage, the requests on the probe, act and store queues, the toasts and the
 * history. Each test stands in for the lanes. It takes a request from its queue, answers it at an
 * instant it chooses, and so fixes the order of events. The usual path is begin, select, two probe
 * answers, the paste's answer and a third probe answer, then an Enter or focus act where the
 * intent and settings ask for one. All the state is in the rig, which each test or table row makes
 * afresh.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "core/actor/drop_handlers/drop_rig.hpp"

namespace tarnwick::core {
namespace {

using namespace std::chrono_literals;
using support::MonotonicInstant;

using testing::kDeskAt;

// A Drop to a local agent pane titled `title` on a tmux of `version`, which the probe
// lane reads unchanged with bracketed paste on.
struct TmuxRig : testing::DropRig {
  // The scan is registered before show_agents is asked for the key, because every choice of a
  // target in these tests names the session by that key. The default version is one that reports
  // the bracketed-paste flag, so the built-in prompt comes out on two lines unless a test passes
  // an older version.
  explicit TmuxRig(std::string title = "work", std::string version = "3.7") {
    const SessionFact pane = testing::local_agent_pane(std::move(title), std::move(version));
    testing::register_scan(state, testing::tmux_scan(pane), next_health_id);
    key = testing::show_agents(state);
    seen = testing::unchanged(pane, true);
  }

  // An attach-only Drop of `capture` that the pane takes, each step answered a few
  // milliseconds after `at`: its two probes, the paste, and the look after it. Returns the
  // paste, so that a test can report a late outcome of it.
  ActRequest deliver(std::string capture, support::MonotonicInstant at) {
    begin({std::move(capture)});
    select(at);
    answer_probe(take_probe(), at + 10ms);
    answer_probe(take_probe(), at + 20ms);
    // The request is kept after it is answered, since a late report is told apart by the act it
    // belongs to: a test answers this same request a second time once the Drop has settled.
    ActRequest paste = take_act();
    answer_act(paste, at + 30ms);
    answer_probe(take_probe(), at + 40ms);
    // Holds only when the caller has turned focus_after_attach off. With it on, the look after the
    // paste is followed by a focus act, and the Drop stays active until that act is answered too.
    EXPECT_FALSE(state.snapshot.active_drop);
    return paste;
  }
};

// The longest attach-only path, with the settings as the rig starts them: two looks, the paste, a
// third look and a focus act. Each answer is what makes the core queue the next request, so a
// take_probe or take_act placed one step too early would find nothing to take.
TEST(DropOrchestration, AttachOnlyLocalTmuxToDone) {
  TmuxRig rig;
  const std::string id = rig.begin();
  // Listing the store jobs also takes them off the queue. That is why the pin seen here is missing
  // from the list checked at the end, which holds only what settling added.
  EXPECT_EQ(rig.store_kinds(), std::vector<StoreJobKind>{StoreJobKind::PinCaptures});
  rig.select(rig.t0);
  EXPECT_EQ(rig.stage(), DropStage::TargetSelected);
  auto p0 = rig.take_probe();
  EXPECT_EQ(p0.expected_command, "claude");
  rig.answer_probe(p0, rig.t0 + 10ms);
  EXPECT_EQ(rig.stage(), DropStage::Validated1);
  // The second look is the last one before the text is typed: its answer, and not that of the
  // first, puts the paste on the act queue.
  rig.answer_probe(rig.take_probe(), rig.t0 + 20ms);
  auto paste = rig.take_act();
  EXPECT_EQ(std::get<PasteWork>(paste.work).text,
            "Analyze this screenshot and help me address the issue:\n/tmp/cap-a1.png");
  rig.answer_act(paste, rig.t0 + 30ms);
  EXPECT_EQ(rig.stage(), DropStage::Pasted);
  // The look after the paste is made for an attach-only Drop as well. Here its answer leads to the
  // focus act, where an Attach & Send Drop would get its Enter first.
  rig.answer_probe(rig.take_probe(), rig.t0 + 40ms);
  auto focus = rig.take_act();
  EXPECT_EQ(focus.authorisation, TransportActKind::Focus);
  EXPECT_EQ(rig.stage(), DropStage::Focusing);
  // The answer carries two things: the outcome of the act, and the fact of what tmux did with its
  // clients. The fact shapes the notice; a moved client gives the advice to switch to the tab,
  // while a session with no client gives a command to copy instead.
  rig.answer_act(focus, rig.t0 + 50ms, {InjectionOutcome::Performed{}},
                 TmuxFocusFact{TmuxFocusFact::MovedClient{"/dev/ttys009"}});
  EXPECT_FALSE(rig.state.snapshot.active_drop);
  // Release, then the last-target save, then the history save.
  EXPECT_EQ(rig.store_kinds(),
            (std::vector<StoreJobKind>{StoreJobKind::ReleaseCaptures, StoreJobKind::SaveLastTarget,
                                       StoreJobKind::SaveHistory}));
  ASSERT_EQ(rig.state.history.records.size(), 1u);
  EXPECT_EQ(rig.state.history.records[0].drop_id, id);
  EXPECT_EQ(rig.state.history.records[0].result.text(), "done");
  // The record's target is the session the Drop went to, as the last target remembers it.
  ASSERT_TRUE(rig.state.last_target.record());
  EXPECT_EQ(rig.state.history.records[0].target, *rig.state.last_target.record());
  ASSERT_FALSE(rig.state.snapshot.toasts.empty());
  EXPECT_EQ(rig.state.snapshot.toasts[0].message, "Attached to work — switch to its tab");
  EXPECT_EQ(rig.state.snapshot.toasts[0].user_action,
            "If its tab is not in front, switch to it. Press Enter in that pane to send it.");
}

// Checks that the version decides the form of the prompt through bracket_capable in the probe
// request. An empty version counts as one that does not report the flag.
TEST(DropOrchestration, LocalTmuxTakesABracketedBlockOnlyWhenItsVersionReportsTheFlag) {
  struct Case {
    const char* version;
    bool bracket_capable;
    const char* payload;
  };
  const Case cases[] = {
      {"3.7", true, "Analyze this screenshot and help me address the issue:\n/tmp/cap-a1.png"},
      // tmux 3.3a prints an empty flag: the probe reads it as 0 and the prompt stays on
      // one line, which a pane without bracketed paste can take.
      {"3.3a", false, "Analyze this screenshot and help me address the issue: /tmp/cap-a1.png"},
      {"", false, "Analyze this screenshot and help me address the issue: /tmp/cap-a1.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    TmuxRig rig("work", c.version);
    rig.begin();
    rig.select(rig.t0);
    auto p0 = rig.take_probe();
    EXPECT_EQ(p0.bracket_capable, c.bracket_capable);
    rig.answer_probe(p0, rig.t0 + 10ms);
    rig.answer_probe(rig.take_probe(), rig.t0 + 20ms);
    auto paste = rig.take_act();
    // The rig's observation says bracketed paste is on in every row, so the one-line text for 3.3a
    // and for the empty version comes from the version alone. A flag read from a tmux that is not
    // known to report it does not count.
    EXPECT_EQ(std::get<PasteWork>(paste.work).text, c.payload);
  }
}

// tmux 3.7 and newer report the pane's bracketed-paste flag, so the built-in prompt is made
// over two lines; a pane whose flag the probe reads off before the paste (a program that
// never asked for bracketed paste, such as cat) gets its one-line form instead of a refusal.
// The user's own lines, and a prompt that cannot be one line, are still refused there.
TEST(DropOrchestration, ABuiltInPromptGoesOnOneLineToAPaneThatTakesNoPastedBlock) {
  const std::string two_lines =
      "Analyze this screenshot and help me address the issue:\n/tmp/cap-a1.png";
  const std::string one_line =
      "Analyze this screenshot and help me address the issue: /tmp/cap-a1.png";
  // Taken from the core's own block reason instead of being written out, so the rows check which
  // check refused the Drop and not the wording of its message.
  const std::string runs_first_line(BlockReason::mismatch(Check::PasteAsBlock).message());
  const auto send = DropIntent::AttachAndSend;
  const auto attach = DropIntent::AttachOnly;
  // The last two fields together give three endings. No pasted text means a refusal before the
  // paste; pasted text with a refusal means the Enter was stopped; pasted text with an empty
  // refusal means the Drop ran to its end.
  struct Case {
    const char* why;
    bool two_images;
    std::string note;
    // Without a value the built-in prompt is used, the only one whose line break the core may turn
    // into a space.
    std::optional<std::string> template_body;
    DropIntent intent;
    // The pane's flag at the three looks: after the choice, before the paste, before Enter.
    bool flag_at_choice, flag_at_paste, flag_at_enter;
    std::optional<std::string> pasted;
    std::string refusal;  // empty: the Drop settles
  };
  const Case cases[] = {
      {"the flag off at every look", false, "", std::nullopt, attach, false, false, false, one_line,
       ""},
      {"a one-line note", false, "fix the button", std::nullopt, attach, false, false, false,
       "fix the button Screenshot: /tmp/cap-a1.png", ""},
      // The look before Enter judges the one line that was pasted, so Enter follows.
      {"Attach & Send", false, "", std::nullopt, send, false, false, false, one_line, ""},
      // Decided on the look just before the paste.
      {"the flag turned off after the choice", false, "", std::nullopt, attach, true, false, false,
       one_line, ""},
      {"the flag on", false, "", std::nullopt, send, true, true, true, two_lines, ""},
      // Once pasted, the text stays what the pane was given: two lines that the pane now
      // would not take as a block stop the Enter.
      {"the flag turned off after a two-line paste", false, "", std::nullopt, send, true, true,
       false, two_lines, runs_first_line},
      // A program may turn the flag off as soon as a block begins. The block has arrived and
      // no Enter follows: the Drop is done.
      {"the flag turned off after a two-line paste, attach only", false, "", std::nullopt, attach,
       true, true, false, two_lines, ""},
      {"a template of the user's with two lines", false, "", "Look:\n{image_path}", attach, false,
       false, false, std::nullopt, runs_first_line},
      {"two images", true, "", std::nullopt, attach, false, false, false, std::nullopt,
       runs_first_line},
  };
  // One Drop per case; an assertion ends only its own case.
  auto run = [&](const Case& c) {
    TmuxRig rig("work", "3.8");
    rig.state.snapshot.settings.attach_and_send_enabled = true;
    // With focus off, an attach-only row ends at the third look and a sending row at the Enter.
    // Otherwise a focus act would still be open when the test checks that no Drop is active.
    rig.state.snapshot.settings.focus_after_attach = false;
    DropContext context;
    if (c.two_images) {
      rig.begin({"cap-a1", "cap-b2"});
      // The two paths are joined by a line break, which belongs to the content and not to the
      // built-in wording. Joining the wording to the first path would still leave two lines, so
      // this row ends in a refusal.
      context.image_path = "/tmp/cap-a1.png\n/tmp/cap-b2.png";
    } else {
      rig.begin();
      context.image_path = "/tmp/cap-a1.png";
    }
    context.user_note = c.note;
    context.template_body = c.template_body;
    // The handler is called directly because the rows differ in their note and template, which
    // travel in the context given with the choice.
    ASSERT_TRUE(select_drop_target(rig.state, std::nullopt, rig.key, kDeskAt, rig.t0, context,
                                   c.intent, rig.drop_ports, rig.cell));
    // Starts from the unchanged pane, so the paste flag is the only thing that differs between
    // looks and no other check can be the cause of a refusal.
    PaneObservation pane = rig.seen;
    pane.bracketed_paste = c.flag_at_choice;
    rig.answer_probe(rig.take_probe(), rig.t0 + 10ms, pane);
    // A Drop refused at the first look asks for no second one, so there would be no probe to take.
    // The rows that end in a refusal before the paste accept it at either look.
    if (rig.stage() != DropStage::Failed) {
      pane.bracketed_paste = c.flag_at_paste;
      rig.answer_probe(rig.take_probe(), rig.t0 + 20ms, pane);
    }
    if (!c.pasted) {
      EXPECT_EQ(rig.stage(), DropStage::Failed);
      ASSERT_TRUE(rig.state.snapshot.active_drop && rig.state.snapshot.active_drop->failure);
      EXPECT_EQ(rig.state.snapshot.active_drop->failure->blocked->reason, c.refusal);
      EXPECT_FALSE(rig.ports.act->try_receive());  // nothing typed
      return;
    }
    auto paste = rig.take_act();
    EXPECT_EQ(std::get<PasteWork>(paste.work).text, *c.pasted);
    rig.answer_act(paste, rig.t0 + 30ms);
    pane.bracketed_paste = c.flag_at_enter;
    rig.answer_probe(rig.take_probe(), rig.t0 + 40ms, pane);
    // Reached only by a row whose text was pasted and whose Enter is then refused. With the flags
    // on, on, off, the two-line text goes in at the second look and the third look stops the
    // Enter.
    if (!c.refusal.empty()) {
      EXPECT_EQ(rig.stage(), DropStage::Failed);
      ASSERT_TRUE(rig.state.snapshot.active_drop && rig.state.snapshot.active_drop->failure);
      EXPECT_EQ(rig.state.snapshot.active_drop->failure->blocked->reason, c.refusal);
      EXPECT_FALSE(rig.ports.act->try_receive());  // no Enter
      return;
    }
    // Only a sending Drop has an act left after the third look. An attach-only one has already
    // settled, and taking an act here would fail.
    if (c.intent == DropIntent::AttachAndSend) {
      auto enter = rig.take_act();
      EXPECT_TRUE(std::holds_alternative<EnterWork>(enter.work));
      rig.answer_act(enter, rig.t0 + 50ms);
    }
    EXPECT_FALSE(rig.state.snapshot.active_drop);
    EXPECT_EQ(rig.state.history.records.size(), 1u);
    // Stops the case before the record is read by index; the count check above reports a wrong
    // number but lets the test run on.
    ASSERT_FALSE(rig.state.history.records.empty());
    EXPECT_EQ(rig.state.history.records[0].result.text(), "done");
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    run(c);
  }
}

TEST(DropOrchestration, AttachAndSendLocalTmuxToDone) {
  TmuxRig rig;
  rig.state.snapshot.settings.attach_and_send_enabled = true;
  // Makes the Enter the last act, so its answer alone settles the Drop. The empty act queue
  // checked below shows that no focus act follows it.
  rig.state.snapshot.settings.focus_after_attach = false;
  rig.begin();
  rig.select(rig.t0, DropIntent::AttachAndSend);
  rig.answer_probe(rig.take_probe(), rig.t0 + 10ms);
  rig.answer_probe(rig.take_probe(), rig.t0 + 20ms);
  rig.answer_act(rig.take_act(), rig.t0 + 30ms);
  rig.answer_probe(rig.take_probe(), rig.t0 + 40ms);
  auto enter = rig.take_act();
  EXPECT_EQ(enter.authorisation, TransportActKind::Enter);
  EXPECT_TRUE(std::holds_alternative<EnterWork>(enter.work));
  rig.answer_act(enter, rig.t0 + 50ms);
  EXPECT_FALSE(rig.state.snapshot.active_drop);
  EXPECT_FALSE(rig.ports.act->try_receive());  // focusAfterAttach off: no focus act
  ASSERT_FALSE(rig.state.snapshot.toasts.empty());
  EXPECT_EQ(rig.state.snapshot.toasts[0].message, "Sent to work — switch to its tab");
  EXPECT_EQ(rig.state.snapshot.toasts[0].user_action, "The prompt was submitted.");
  // A record keeps an outcome for each attempt at a target beside the result of the whole Drop.
  // The attempt reads "delivered", while the record's own result for a finished Drop reads "done".
  EXPECT_EQ(rig.state.history.records.at(0).attempts.at(0).text(), "delivered");
}

TEST(DropOrchestration, MissedProbeDeadlineParksTheDrop) {
  TmuxRig rig;
  rig.begin();
  rig.select(rig.t0);
  // The deadline is one span counted from the choice of the target, and the span depends on the
  // transport.
  const auto deadline = rig.t0 + drop_deadline_span(Transport::Tmux);
  const auto revision = rig.published_revision();
  // One nanosecond early the call does nothing but hand back the deadline, so that the caller
  // knows how long it may still wait. The unchanged revision below shows that such an early call
  // publishes nothing to the pages.
  EXPECT_EQ(expire_drop_deadline(rig.state, deadline - 1ns, kDeskAt, rig.drop_ports, rig.cell),
            deadline);
  EXPECT_EQ(rig.published_revision(), revision);
  // The bound is inclusive: at the exact instant of the deadline the Drop is parked, and the empty
  // result says that there is no deadline left to wait for.
  EXPECT_EQ(expire_drop_deadline(rig.state, deadline, kDeskAt, rig.drop_ports, rig.cell),
            std::nullopt);
  EXPECT_EQ(rig.stage(), DropStage::Failed);
  ASSERT_TRUE(rig.state.snapshot.active_drop->failure);
  EXPECT_EQ(rig.state.snapshot.active_drop->failure->blocked->reason,
            "The terminal did not answer Tarnwick's check in time.");
}

TEST(DropOrchestration, MissedPasteReportParksWithToast) {
  TmuxRig rig;
  rig.begin();
  rig.select(rig.t0);
  rig.answer_probe(rig.take_probe(), rig.t0 + 10ms);
  rig.answer_probe(rig.take_probe(), rig.t0 + 20ms);
  // The paste is taken and left unanswered, so the deadline finds the Drop waiting for an act and
  // not for a probe. The failure then speaks of the attach, whose outcome is unknown, instead of a
  // check that got no answer.
  rig.take_act();
  // The instant is still counted from the choice, although two probes were answered since: their
  // answers did not move the deadline past it.
  expire_drop_deadline(rig.state, rig.t0 + drop_deadline_span(Transport::Tmux), kDeskAt,
                       rig.drop_ports, rig.cell);
  EXPECT_EQ(rig.stage(), DropStage::Failed);
  ASSERT_FALSE(rig.state.snapshot.toasts.empty());
  EXPECT_EQ(rig.state.snapshot.toasts[0].message,
            "Tarnwick did not hear back about the attach to work.");
}

// What a lane says was not done of a partly done act follows the failure as a clause of
// its own, whichever lane wrote it; the copy left in a tmux buffer ends the sentence.
TEST(DropOrchestration, APartlyDoneActReadsAsOneSentence) {
  const auto paste = TransportActKind::Paste;
  const auto enter = TransportActKind::Enter;
  // The expected message is put together from the other fields: the act gives "attach" or "send",
  // the evidence follows after a colon, and a retained copy adds the clause about the tmux buffer
  // before the final full stop.
  struct Case {
    const char* lane;
    TransportActKind act;
    std::string evidence;
    bool retained;
    std::string message;
  };
  // The last two rows are the edges of that rule. The evidence "cmux accepted Return elsewhere. "
  // loses its trailing space and full stop, so the sentence ends in one full stop and not two.
  // Empty evidence drops the colon as well, and the buffer clause follows "to work" directly.
  const Case cases[] = {
      {"tmux: the paste unanswered, the buffer stayed", paste,
       "tmux did not answer when asked to paste, so the text may still arrive in that pane "
       "(timed out after 933ms), and tmux could not delete the buffer holding a copy of it: "
       "exit 1",
       true,
       "Tarnwick could not finish the attach to work: tmux did not answer when asked to paste, "
       "so the text may still arrive in that pane (timed out after 933ms), and tmux could not "
       "delete the buffer holding a copy of it: exit 1, and a copy of the text remains in the "
       "tmux buffer."},
      {"tmux: the paste unanswered", paste,
       "tmux did not answer when asked to paste, so the text may still arrive in that pane: "
       "timed out after 933ms",
       false,
       "Tarnwick could not finish the attach to work: tmux did not answer when asked to paste, "
       "so the text may still arrive in that pane: timed out after 933ms."},
      {"tmux and SSH: the paste refused, the buffer stayed", paste,
       "tmux could not paste the buffer (the remote tmux refused the paste), and could not "
       "delete it either: the remote tmux could not delete the paste buffer",
       true,
       "Tarnwick could not finish the attach to work: tmux could not paste the buffer (the "
       "remote tmux refused the paste), and could not delete it either: the remote tmux could "
       "not delete the paste buffer, and a copy of the text remains in the tmux buffer."},
      {"tmux and SSH: the pane's program gone", paste,
       "tmux could not paste the buffer: the pane's program has exited, so nothing was pasted "
       "into it",
       false,
       "Tarnwick could not finish the attach to work: tmux could not paste the buffer: the "
       "pane's program has exited, so nothing was pasted into it."},
      {"tmux: the lane lost the act", paste, "Tarnwick lost track of the act before it finished",
       true,
       "Tarnwick could not finish the attach to work: Tarnwick lost track of the act before it "
       "finished, and a copy of the text remains in the tmux buffer."},
      {"SSH: the remote paste unfinished", paste,
       "the remote paste did not finish in time, so the text may still arrive in that pane and "
       "the remote tmux buffer may still hold a copy of it",
       false,
       "Tarnwick could not finish the attach to work: the remote paste did not finish in time, "
       "so the text may still arrive in that pane and the remote tmux buffer may still hold a "
       "copy of it."},
      {"cmux: the reply lost after the write", paste,
       "Tarnwick wrote the paste to cmux but could not read its answer: reply deadline exceeded",
       false,
       "Tarnwick could not finish the attach to work: Tarnwick wrote the paste to cmux but could "
       "not read its answer: reply deadline exceeded."},
      {"cmux: another surface", paste,
       "cmux accepted the paste on a different surface than the one addressed", false,
       "Tarnwick could not finish the attach to work: cmux accepted the paste on a different "
       "surface than the one addressed."},
      {"tmux: the Enter in doubt", enter,
       "tmux did not answer in time, so the Enter may still arrive in that pane: timed out "
       "after 933ms",
       false,
       "Tarnwick could not finish the send to work: tmux did not answer in time, so the Enter "
       "may still arrive in that pane: timed out after 933ms."},
      {"SSH: the remote Enter killed", enter,
       "the remote Enter was killed by a signal (exit 137), so whether the prompt was submitted "
       "is unknown",
       false,
       "Tarnwick could not finish the send to work: the remote Enter was killed by a signal "
       "(exit 137), so whether the prompt was submitted is unknown."},
      {"an evidence that ends its own sentence", enter, "cmux accepted Return elsewhere. ", false,
       "Tarnwick could not finish the send to work: cmux accepted Return elsewhere."},
      {"no evidence at all", paste, "", true,
       "Tarnwick could not finish the attach to work, and a copy of the text remains in the "
       "tmux buffer."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lane);
    TmuxRig rig;
    rig.state.snapshot.settings.attach_and_send_enabled = true;
    rig.begin();
    // Every row sends, including those about the paste, so that one setup can reach either act.
    // The paste rows stop before an Enter is due.
    rig.select(rig.t0, DropIntent::AttachAndSend);
    rig.answer_probe(rig.take_probe(), rig.t0 + 10ms);
    rig.answer_probe(rig.take_probe(), rig.t0 + 20ms);
    // The first text says what the act did get done. It appears in none of the expected messages;
    // only the evidence and the retained flag reach the toast.
    const InjectionOutcome partly{
        InjectionOutcome::PartiallyPerformed{"done", c.evidence, c.retained}};
    if (c.act == TransportActKind::Paste) {
      rig.answer_act(rig.take_act(), rig.t0 + 30ms, partly);
    } else {
      // An Enter is asked for only once the paste has succeeded and the look after it has passed,
      // so both are answered normally before the Enter is reported as partly done.
      rig.answer_act(rig.take_act(), rig.t0 + 30ms);
      rig.answer_probe(rig.take_probe(), rig.t0 + 40ms);
      rig.answer_act(rig.take_act(), rig.t0 + 50ms, partly);
    }
    EXPECT_EQ(rig.stage(), DropStage::Failed);
    ASSERT_FALSE(rig.state.snapshot.toasts.empty());
    EXPECT_EQ(rig.state.snapshot.toasts[0].message, c.message);
  }
}

// An act its guard held back inside tmux says what the guard saw, in the toast, in the
// Drop's record (as a check that stops a Drop does) and in its diagnostic line; an act
// that failed otherwise keeps the bare sentence and no reason.
TEST(DropOrchestration, AnActHeldBackByItsGuardSaysWhatTheGuardSaw) {
  const auto paste = TransportActKind::Paste;
  const auto enter = TransportActKind::Enter;
  const std::string nothing_sent = "Nothing was sent.";
  const std::string pasted = "The text was pasted and Tarnwick did not press Enter.";
  const std::string enter_remedy =
      "Check that pane and press Enter yourself if your text is waiting there — using "
      "Retarget would deliver the text a second time.";
  // Each row says what one outcome must leave in three places: the toast (message, advice and
  // whether Retarget is offered), the failure kept with the Drop, and the line written to stderr.
  struct Case {
    const char* why;
    TransportActKind act;
    // Without a value the act failed for a reason other than its guard. The toast then keeps the
    // bare sentence, and the Drop's failure holds no blocked reason.
    std::optional<HeldBack> held;
    std::string message;
    std::string user_action;
    std::optional<DropBlockedReason> record;
    std::string logged;
    bool retarget;
  };
  const Case cases[] = {
      {"the server replaced before the paste", paste, HeldBack::AnotherServer,
       "Tarnwick did not attach to work: a tmux server other than the one Tarnwick looked at "
       "now answers there, so nothing was sent.",
       "Use Retarget to pick the target again from the refreshed list, or Copy path or Reveal "
       "in Finder to access the capture.",
       DropBlockedReason{nothing_sent,
                         "Tarnwick held the paste back: a tmux server other than the one "
                         "Tarnwick looked at now answers there.",
                         "Use Retarget to pick the target again from the refreshed list, or Copy "
                         "path or Reveal in Finder to access the capture."},
       "its paste was held back inside tmux: another tmux server answered", true},
      {"the pane's program gone", paste, HeldBack::PaneDead,
       "Tarnwick did not attach to work: the program in that pane has exited, so nothing was "
       "sent.",
       "Use Retarget to pick another target, or Copy path or Reveal in Finder to access the "
       "capture.",
       DropBlockedReason{nothing_sent,
                         "Tarnwick held the paste back: the program in that pane has exited.",
                         "Use Retarget to pick another target, or Copy path or Reveal in Finder "
                         "to access the capture."},
       "its paste was held back inside tmux: the pane's program had exited", true},
      // Retarget is offered for a target elsewhere: this tmux holds every paste back.
      {"a tmux that could not evaluate the guard", paste, HeldBack::Unjudged,
       "Tarnwick did not attach to work: its tmux could not evaluate the check that keeps "
       "Tarnwick's text out of a session you did not pick, so nothing was sent.",
       "Copy the path and paste it yourself, or use Retarget to pick a target on another host.",
       DropBlockedReason{nothing_sent,
                         "Tarnwick held the paste back: its tmux could not evaluate the check "
                         "that keeps Tarnwick's text out of a session you did not pick.",
                         "Copy the path and paste it yourself, or use Retarget to pick a target "
                         "on another host."},
       "its paste was held back inside tmux: its tmux did not evaluate the guard", true},
      // The paste was sent: no Retarget, which would send it again.
      {"the server replaced before the Enter", enter, HeldBack::AnotherServer,
       "Tarnwick did not press Enter in work: a tmux server other than the one Tarnwick looked "
       "at now answers there.",
       enter_remedy,
       DropBlockedReason{pasted,
                         "Tarnwick held the Enter back: a tmux server other than the one "
                         "Tarnwick looked at now answers there.",
                         enter_remedy},
       "its Enter was held back inside tmux: another tmux server answered", false},
      {"a paste that failed otherwise", paste, std::nullopt, "Tarnwick could not attach to work.",
       "Retarget to try again, or use Copy path or Reveal in Finder to access the capture.",
       std::nullopt, "its paste was reported Failed", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TmuxRig rig;
    rig.state.snapshot.settings.attach_and_send_enabled = true;
    rig.begin();
    rig.select(rig.t0, DropIntent::AttachAndSend);
    rig.answer_probe(rig.take_probe(), rig.t0 + 10ms);
    rig.answer_probe(rig.take_probe(), rig.t0 + 20ms);
    // The evidence text is the same in every row and is part of no expected toast, so what the
    // user reads depends on the held-back reason and the act alone.
    const InjectionOutcome failed{InjectionOutcome::Failed{"evidence", c.held}};
    ::testing::internal::CaptureStderr();
    if (c.act == TransportActKind::Paste) {
      rig.answer_act(rig.take_act(), rig.t0 + 30ms, failed);
    } else {
      rig.answer_act(rig.take_act(), rig.t0 + 30ms);
      rig.answer_probe(rig.take_probe(), rig.t0 + 40ms);
      rig.answer_act(rig.take_act(), rig.t0 + 50ms, failed);
    }
    // Fetching the text also ends the capture. It is done before the assertions because one that
    // returned early would leave the capture open, and GoogleTest allows only one at a time.
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(rig.stage(), DropStage::Failed);
    ASSERT_FALSE(rig.state.snapshot.toasts.empty());
    const auto& toast = rig.state.snapshot.toasts[0];
    EXPECT_EQ(toast.message, c.message);
    EXPECT_EQ(toast.user_action, c.user_action);
    // The toast's action for Retarget is ChooseAnotherSession. It must be present after a paste
    // that did not go in, and absent once the text is in the pane, where a new target would get
    // the same text again.
    EXPECT_EQ(std::any_of(toast.actions.begin(), toast.actions.end(),
                          [](const ToastAction& action) {
                            return std::holds_alternative<ToastActionKind::ChooseAnotherSession>(
                                action.kind.value);
                          }),
              c.retarget);
    ASSERT_TRUE(rig.state.snapshot.active_drop && rig.state.snapshot.active_drop->failure);
    // Compares the whole optional, so the row without a held-back reason also checks that no
    // blocked reason was stored.
    EXPECT_EQ(rig.state.snapshot.active_drop->failure->blocked, c.record);
    // Only the middle of the line is matched. What names the Drop before it and the step times
    // after it are left open.
    EXPECT_NE(log.find(" failed: " + c.logged + "; steps in ms"), std::string::npos) << log;
  }
}

TEST(DropOrchestration, ThirdProbeWhileTwoQueuedFailsTheDrop) {
  TmuxRig rig;
  // Two requests that nobody takes fill the probe queue before the Drop begins, so its own first
  // probe finds no room.
  rig.ports.probe->try_send(ProbeRequest{});
  rig.ports.probe->try_send(ProbeRequest{});
  rig.begin();
  rig.select(rig.t0);
  // The Drop is parked within the choice itself. Waiting for the deadline would be pointless, as a
  // probe that was never queued cannot be answered.
  EXPECT_EQ(rig.stage(), DropStage::Failed);
  EXPECT_EQ(rig.state.snapshot.active_drop->failure->blocked->reason,
            "Tarnwick could not reach the terminal to check on the target.");
}

TEST(DropOrchestration, CancelBeforeTargetWritesCancelled) {
  TmuxRig rig;
  rig.begin();
  // Takes the pin job away, so the list below holds only what the cancellation adds. No last
  // target is saved, because none was chosen.
  rig.take_store_jobs();
  EXPECT_TRUE(cancel_drop(rig.state, kDeskAt, rig.cell));
  EXPECT_EQ(rig.store_kinds(),
            (std::vector<StoreJobKind>{StoreJobKind::ReleaseCaptures, StoreJobKind::SaveHistory}));
  EXPECT_EQ(rig.state.history.records.at(0).result.text(), "cancelled");
}

TEST(DropOrchestration, FailedDropIsOccupiedUntilGivenUp) {
  TmuxRig rig;
  const std::string first = rig.begin();
  rig.select(rig.t0);
  expire_drop_deadline(rig.state, rig.t0 + drop_deadline_span(Transport::Tmux), kDeskAt,
                       rig.drop_ports, rig.cell);
  // A parked Drop still holds its place: a new begin is turned away with the id of the Drop in the
  // way, and the caller can tell from it which one has to be given up first.
  auto again = begin_drop(rig.state, {ContextBundleItem::available("cap-b2")}, kDeskAt, rig.cell);
  EXPECT_EQ(std::get<DropStart::Occupied>(again.value).drop_id, first);
  // Clears the jobs of the first Drop, so that the positions checked below count from the giving
  // up.
  rig.take_store_jobs();
  EXPECT_TRUE(cancel_drop(rig.state, kDeskAt, rig.cell));
  rig.begin();
  auto jobs = rig.take_store_jobs();
  ASSERT_GE(jobs.size(), 3u);
  // The order of the jobs matters: the old Drop's captures are released and its record saved
  // before the new Drop pins its own. The release says GaveUp and the record says "failed", so
  // giving up a parked Drop is not recorded as a cancellation.
  const auto& release = std::get<persist::ReleaseCaptures>(jobs[0].request);
  EXPECT_EQ(release.release.disposition, ReleaseDisposition::GaveUp);
  EXPECT_EQ(kind_of(jobs[1].request), StoreJobKind::SaveHistory);
  EXPECT_EQ(kind_of(jobs[2].request), StoreJobKind::PinCaptures);
  EXPECT_EQ(rig.state.history.records.at(0).result.text(), "failed");
}

TEST(DropOrchestration, CancelWhileActUnderWayIsRefused) {
  TmuxRig rig;
  rig.begin();
  rig.select(rig.t0);
  rig.answer_probe(rig.take_probe(), rig.t0 + 10ms);
  rig.answer_probe(rig.take_probe(), rig.t0 + 20ms);
  // The second answer has put the paste on the act queue. Nobody has taken it yet, but a queued
  // act may be carried out at any moment, so from here on the cancellation is refused and the Drop
  // stays active.
  EXPECT_FALSE(cancel_drop(rig.state, kDeskAt, rig.cell));
  EXPECT_TRUE(rig.state.snapshot.active_drop);
}

TEST(DropOrchestration, LateFailureCorrectsSettledDrop) {
  TmuxRig rig;
  rig.state.snapshot.settings.focus_after_attach = false;
  rig.begin();
  rig.select(rig.t0);
  rig.answer_probe(rig.take_probe(), rig.t0 + 10ms);
  rig.answer_probe(rig.take_probe(), rig.t0 + 20ms);
  auto paste = rig.take_act();
  rig.answer_act(paste, rig.t0 + 30ms);
  rig.answer_probe(rig.take_probe(), rig.t0 + 40ms);
  EXPECT_FALSE(rig.state.snapshot.active_drop);
  // The same paste is reported once more after the Drop has settled. No Drop is active now, so the
  // report is matched to the settled one, and its failure corrects the success already reported.
  rig.answer_act(paste, rig.t0 + 60ms, {InjectionOutcome::Unconfirmed{"no read-back"}});
  ASSERT_FALSE(rig.state.snapshot.toasts.empty());
  EXPECT_EQ(rig.state.snapshot.toasts[0].message, "The attach to work did not complete.");
  const auto& actions = rig.state.snapshot.toasts[0].actions;
  ASSERT_GE(actions.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<ToastActionKind::CopyCapturePath>(actions[0].kind.value));
  EXPECT_TRUE(
      std::holds_alternative<ToastActionKind::RevealCaptureInFinder>(actions[1].kind.value));
  // Retarget needs a Drop in flight and this one is over, so the correction offers only ways to
  // reach the capture.
  for (const auto& action : actions) {
    EXPECT_FALSE(std::holds_alternative<ToastActionKind::ChooseAnotherSession>(action.kind.value));
  }
}

// The user has moved on: a later Drop's outcome takes the place of the notice an earlier
// Drop left, though that one is a failure and outranks a success; a toast that is no
// Drop's outcome keeps its place by the priority rule.
TEST(DropOrchestration, ALaterDropsOutcomeReplacesTheNoticeAnEarlierDropLeft) {
  for (const bool earlier_is_a_drops : {true, false}) {
    SCOPED_TRACE(earlier_is_a_drops ? "an earlier Drop's failure" : "a toast of no Drop");
    TmuxRig rig;
    rig.state.snapshot.settings.focus_after_attach = false;
    // Attach-only Drops without a focus act are used here, so their success notice is turned on to
    // give the later Drop an outcome that can compete for the place.
    rig.state.snapshot.settings.attach_only_success_notice = true;
    const auto paste = rig.deliver("cap-a1", rig.t0);
    if (earlier_is_a_drops) {
      rig.answer_act(paste, rig.t0 + 60ms, {InjectionOutcome::Unconfirmed{"no read-back"}});
    } else {
      ToastRequest other;
      other.message = "Tarnwick could not capture the screen.";
      other.outcome = ToastOutcome::Failure;
      other.priority = 0;
      ASSERT_TRUE(rig.state.admit_toast(other));
    }
    // The first delivery left a success notice of its own. A single toast here means that the
    // failure took its place and was not added beside it.
    ASSERT_EQ(rig.state.snapshot.toasts.size(), 1u);
    const std::string earlier = rig.state.snapshot.toasts[0].message;
    EXPECT_EQ(earlier, earlier_is_a_drops ? "The attach to work did not complete."
                                          : "Tarnwick could not capture the screen.");
    rig.deliver("cap-b2", rig.t0 + 1s);
    ASSERT_EQ(rig.state.snapshot.toasts.size(), 1u);
    if (earlier_is_a_drops) {
      EXPECT_TRUE(rig.state.snapshot.toasts[0].message.starts_with("Attached to work"))
          << rig.state.snapshot.toasts[0].message;
    } else {
      EXPECT_EQ(rig.state.snapshot.toasts[0].message, earlier);
    }
  }
}

// A Drop that begins while an earlier Drop's notice is tracked and the last Drop left no
// notice of its own keeps tracking the earlier one, which its outcome then retires.
// Forgotten at the beginning, that notice would stay on screen with nothing left to
// retire it. Every Drop's end retires the earlier notice today, so the state is set here
// directly: the beginning must not lean on that.
TEST(DropOrchestration, ADropBegunWithNoNewerNoticeKeepsTrackOfTheEarlierOne) {
  TmuxRig rig;
  rig.state.snapshot.settings.focus_after_attach = false;
  rig.state.snapshot.settings.attach_only_success_notice = true;
  const auto paste = rig.deliver("cap-a1", rig.t0);
  rig.answer_act(paste, rig.t0 + 60ms, {InjectionOutcome::Unconfirmed{"no read-back"}});
  ASSERT_EQ(rig.state.snapshot.toasts.size(), 1u);
  ASSERT_TRUE(rig.state.drop.notice_toast);
  // Moves the tracked toast into the slot for the earlier Drop and leaves the newer slot empty. A
  // beginning that copied the newer slot over the earlier one without looking would write "none"
  // there and lose the failure toast.
  rig.state.drop.earlier_notice_toast = std::exchange(rig.state.drop.notice_toast, std::nullopt);

  rig.deliver("cap-b2", rig.t0 + 1s);
  ASSERT_EQ(rig.state.snapshot.toasts.size(), 1u);
  EXPECT_TRUE(rig.state.snapshot.toasts[0].message.starts_with("Attached to work"))
      << rig.state.snapshot.toasts[0].message;
  // Once the outcome has retired the toast its id must go too, or a later Drop would try to retire
  // a toast that is no longer there.
  EXPECT_FALSE(rig.state.drop.earlier_notice_toast);
}

// A failure notice leaves with the Drop the user moved on to, whatever that Drop leaves
// behind (here only its cancellation); and a notice of a finished Drop hides no later
// notice, whatever its priority.
TEST(DropOrchestration, AFinishedDropsNoticeGivesWayToWhatComesAfterIt) {
  // The flags are steps run in the order of the fields, and shown is what must be on screen after
  // the last of them. A row with first_fails off has no first Drop at all.
  struct Case {
    const char* why;
    bool first_fails;
    bool cancelled_between;  // a Drop begun and cancelled after the first
    bool delivered_last;
    bool refusal_after;  // a priority-2 refusal at the end
    std::vector<std::string> shown;
  };
  const std::string refusal = "Tarnwick could not add the screenshot: the capture list is full.";
  const Case cases[] = {
      {"a Drop begun and cancelled takes the failure away", true, true, false, false, {}},
      {"a Drop begun and cancelled, then one delivered", true, true, true, false,
       {"Attached to work"}},
      {"a refusal after a delivered Drop's notice", false, false, true, true, {refusal}},
      {"a refusal after a failure the user moved on from", true, true, false, true, {refusal}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TmuxRig rig;
    rig.state.snapshot.settings.focus_after_attach = false;
    rig.state.snapshot.settings.attach_only_success_notice = true;
    if (c.first_fails) {
      const auto paste = rig.deliver("cap-a1", rig.t0);
      rig.answer_act(paste, rig.t0 + 60ms, {InjectionOutcome::Unconfirmed{"no read-back"}});
      ASSERT_EQ(rig.state.snapshot.toasts.size(), 1u);
      ASSERT_EQ(rig.state.snapshot.toasts[0].message, "The attach to work did not complete.");
    }
    if (c.cancelled_between) {
      // This Drop never gets a target, so it has no outcome to show. The first row expects an
      // empty screen: the end of the Drop retires the old failure, and the cancellation puts
      // nothing in its place.
      rig.begin({"cap-c3"});
      EXPECT_TRUE(cancel_drop(rig.state, kDeskAt, rig.cell));
    }
    if (c.delivered_last) rig.deliver("cap-b2", rig.t0 + 1s);
    if (c.refusal_after) {
      ToastRequest later;
      later.message = refusal;
      later.outcome = ToastOutcome::Refusal;
      later.priority = 2;
      EXPECT_TRUE(rig.state.admit_toast(later));
    }
    std::vector<std::string> shown;
    for (const auto& toast : rig.state.snapshot.toasts) {
      // The success message goes on with advice that is not under test here, so it is cut down to
      // its beginning; other messages are compared in full.
      shown.push_back(toast.message.starts_with("Attached to work") ? "Attached to work"
                                                                      : toast.message);
    }
    EXPECT_EQ(shown, c.shown);
  }
}

TEST(DropOrchestration, NoClientNoticeQuotesHostileSessionName) {
  // The title holds a single quote followed by a shell command. Pasted into a shell without
  // quoting, the part after the semicolon would run as a command of its own.
  TmuxRig rig("x'; rm -rf ~");
  rig.begin();
  rig.select(rig.t0);
  rig.answer_probe(rig.take_probe(), rig.t0 + 10ms);
  rig.answer_probe(rig.take_probe(), rig.t0 + 20ms);
  rig.answer_act(rig.take_act(), rig.t0 + 30ms);
  rig.answer_probe(rig.take_probe(), rig.t0 + 40ms);
  rig.answer_act(rig.take_act(), rig.t0 + 50ms, {InjectionOutcome::Performed{}},
                 TmuxFocusFact{TmuxFocusFact::NoAttachedClient{}});
  ASSERT_FALSE(rig.state.snapshot.toasts.empty());
  const auto& toast = rig.state.snapshot.toasts[0];
  EXPECT_EQ(toast.message, "Attached to x'; rm -rf ~ — no terminal tab is showing x'; rm -rf ~");
  ASSERT_FALSE(toast.actions.empty());
  // The toast shows the name as it is, but the command must quote it. Each single quote in the
  // name becomes '\'' (close, escaped quote, reopen), so the shell hands tmux one argument, =x';
  // rm -rf ~. The leading = asks tmux for an exact match of the name.
  EXPECT_EQ(std::get<ToastActionKind::CopyAttachCommand>(toast.actions[0].kind.value).command,
            "tmux -S /tmp/tmux-1000/default attach -t '=x'\\''; rm -rf ~'");
}

TEST(DropOrchestration, StaleProbeReportIsIgnored) {
  TmuxRig rig;
  rig.begin();
  rig.select(rig.t0);
  auto p0 = rig.take_probe();
  // Any number other than the awaited one marks a report as belonging to an earlier question. The
  // report is otherwise a good one, so only the number can be why it is ignored: nothing is
  // published and the Drop goes on waiting at the same stage.
  p0.probe -= 1;
  const auto revision = rig.published_revision();
  rig.answer_probe(p0, rig.t0 + 10ms);
  EXPECT_EQ(rig.published_revision(), revision);
  EXPECT_EQ(rig.stage(), DropStage::TargetSelected);
}

// A remembered target is used only while it still resolves to the key the page saw.
TEST(DropOrchestration, RememberedTargetChoice) {
  // Current and Restored hold the same record and differ only in the state around it, so the rows
  // show that a target read back from disk is refused for that state and not for its content.
  enum class Held { Nothing, Current, Restored };
  struct Case {
    const char* name;
    bool slot;
    Held held;
    bool other_key;  // the page saw another generation
    // Parks the Drop on a first target before the remembered one is chosen, which makes the choice
    // a retarget of the same Drop.
    bool failed_first;
    bool selected;
  };
  const Case cases[] = {
      {"last target, nothing remembered", false, Held::Nothing, false, false, false},
      {"last target, current", false, Held::Current, false, false, true},
      {"last target, read back from disk", false, Held::Restored, false, false, false},
      {"last target, page saw another key", false, Held::Current, true, false, false},
      {"slot, current", true, Held::Current, false, false, true},
      {"slot, empty", true, Held::Nothing, false, false, false},
      {"slot, current, Drop parked as failed", true, Held::Current, false, true, true},
  };
  const SlotNumber slot = SlotNumber::try_from(2).value();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TmuxRig rig;
    // The descriptor is captured from the registry while the session is listed, so the record
    // resolves to the rig's key in the rows that expect success.
    const LastTargetRecord record{*TargetDescriptor::capture(rig.state.registry, rig.key),
                                  TargetDisplay::from(rig.state.snapshot.sessions.at(0))};
    LastTargetState held = LastTargetState::empty();
    if (c.held == Held::Current) held = LastTargetState::current(record);
    if (c.held == Held::Restored) held = LastTargetState::restored(record);
    if (c.slot) {
      if (c.held == Held::Current) rig.state.session_slots.assign(slot, record);
    } else {
      rig.state.last_target = held;
    }
    rig.begin();
    if (c.failed_first) {
      rig.select(rig.t0);
      expire_drop_deadline(rig.state, rig.t0 + drop_deadline_span(Transport::Tmux), kDeskAt,
                           rig.drop_ports, rig.cell);
      ASSERT_EQ(rig.stage(), DropStage::Failed);
      // Removes the unanswered probe of the first choice. Left in the queue, it would be taken
      // further down in place of the new target's probe, and the check would pass without one.
      rig.take_probe();
    }
    SessionKey expected = rig.key;
    // Only the generation differs, the id stays the same: the page must have seen exactly the key
    // that the record resolves to now.
    if (c.other_key) expected.generation += 1;
    const auto chosen = select_remembered_target(
        rig.state, c.slot ? std::optional<SlotNumber>(slot) : std::nullopt, std::nullopt, expected,
        kDeskAt, rig.t0, DropContext{}, rig.drop_ports, rig.cell);
    EXPECT_EQ(chosen.has_value(), c.selected);
    if (c.selected) {
      EXPECT_EQ(rig.stage(), DropStage::TargetSelected);
      rig.take_probe();  // the first probe of the new target
    } else {
      // A refusal names the source that was asked for, so the slot rows expect the error for that
      // slot and the others the one for the last target.
      const CoreError expected_error =
          c.slot ? session_slot_unavailable(slot) : last_target_unavailable();
      EXPECT_EQ(chosen.error(), expected_error);
    }
  }
}

TEST(DropOrchestration, RememberedTargetWithStaleCorrelationIsRefused) {
  TmuxRig rig;
  rig.state.last_target = LastTargetState::current(
      LastTargetRecord{*TargetDescriptor::capture(rig.state.registry, rig.key),
                       TargetDisplay::from(rig.state.snapshot.sessions.at(0))});
  const std::string id = rig.begin();
  // The Drop's id is right and only the captures differ, so matching the id alone would let this
  // choice through. The remembered target is current, which leaves the correlation as the only
  // ground for refusal.
  DropSelectionCorrelation correlation{id, {"cap-other"}, std::nullopt};
  const auto chosen =
      select_remembered_target(rig.state, std::nullopt, correlation, rig.key, kDeskAt, rig.t0,
                               DropContext{}, rig.drop_ports, rig.cell);
  ASSERT_FALSE(chosen.has_value());
  EXPECT_EQ(chosen.error(),
            CoreError::stale("That drop changed before Tarnwick could use the choice, so nothing "
                             "was sent. Choose the target again for the current drop."));
  // The refusal leaves the Drop as it was before the choice, still open for another one.
  EXPECT_EQ(rig.stage(), DropStage::Captured);
}

// The rows the pages list are what a re-projection answers for; a candidate marked as
// gone reaches the pages with the next publish.
TEST(DropOrchestration, CandidateMarksAloneAreNoChangeOfTheListedRows) {
  TmuxRig rig;
  rig.begin();
  // Shows first that projecting again changes nothing by itself, so that the same answer further
  // down can be put down to the added candidate.
  ASSERT_FALSE(rig.state.reproject_sessions());
  // A copy of a listed candidate under an id that no scanned pane has. It stands for a session
  // that was offered when the Drop began and has gone since.
  DropCandidate departed = rig.state.drop.candidates.at(0);
  departed.entry.key.id = "tmux:default:%9";
  rig.state.drop.candidates.push_back(departed);

  EXPECT_FALSE(rig.state.reproject_sessions());
  EXPECT_EQ(rig.state.drop.candidates.back().invalidation, CandidateInvalidation::Departed);
  // The mark must be in the snapshot's copy of the candidates as well as in the Drop's own, or the
  // next publish would still show the departed one as a valid choice.
  EXPECT_EQ(rig.state.snapshot.active_drop->candidates, rig.state.drop.candidates);
}

}  // namespace
}  // namespace tarnwick::core
