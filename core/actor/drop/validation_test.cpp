/*
 * Tests the timing rules and the judgement of a point separately, using made-up instants and no
 * real clock or terminal. The redeem tests step one nanosecond or millisecond over each limit and
 * look at what reached the recorder. The evaluation tests start from a status and a context that
 * pass together and change a few fields at a time, so a changed verdict can be traced to those
 * fields.
 */
#include "core/actor/drop/validation.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tarnwick::core {
namespace {

using namespace std::chrono_literals;
using support::MonotonicInstant;

// Base for the instants in these tests. The rules use only differences between instants, so its
// own value does not matter.
const MonotonicInstant kT0 = MonotonicInstant(std::chrono::hours(1));

// Keeps a copy of each record, so a test can count the refusals and compare them with the returned
// errors.
struct RecordingRecorder : SafetyBlockRecorder {
  std::vector<SafetyBlockRecord> records;
  void record_safety_block(const SafetyBlockRecord& record) override { records.push_back(record); }
};

// In field order: the program name, not in a mode, one client attached, input on, nobody typing,
// and the expected program in the foreground. It has to agree with the context below for the
// passing case to pass.
TargetStatus ready_status() { return {"claude", 0, 1, false, 0, ForegroundReading::Matches}; }

PointContext tmux_context() {
  PointContext context;
  context.expected_command = "claude";
  context.observed_generation = 4;
  // No Enter is wanted by default, which matters to the cases where the text is already in the
  // pane.
  context.demand = CapabilityDemand{TmuxDemand{}, false};
  context.identity = 0;
  context.bracketed_paste = 0;
  context.agent_recognition = 0;
  context.multi_line = false;
  return context;
}

// Generation 4 equals the context's observed generation. Changing either one alone makes cases
// fail as a reassigned pane.
const SessionKey kTarget{Transport::Tmux, "%3", 4};

TEST(Redeem, FreshnessLimitIsInclusiveToTheNanosecond) {
  RecordingRecorder recorder;
  ObservedStatus status{ready_status(), kT0, std::nullopt};

  // An age of exactly 150 ms passes, the status comes back unchanged, and nothing is recorded.
  auto exact = FreshObservation::redeem(status, 0, kT0 + 150ms, recorder);
  ASSERT_TRUE(exact.has_value());
  EXPECT_EQ(*exact, status);
  EXPECT_TRUE(recorder.records.empty());

  // One nanosecond more is refused, although the rounded age in the reason still reads 150 against
  // a limit of 150.
  auto late = FreshObservation::redeem(status, 1, kT0 + 150ms + 1ns, recorder);
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error().reason, BlockReason::observation_too_old(150, 150));
  // Redeeming stops before any check is judged, so none may appear as passed.
  EXPECT_EQ(late.error().checks, kUndecidedChecks);
  EXPECT_EQ(late.error().point, 1);
  EXPECT_EQ(late.error().message, "Tarnwick's last look at the target was too old to act on.");
  EXPECT_EQ(late.error().remedy, "Try again — Tarnwick will take a fresh look at the target.");
  ASSERT_EQ(recorder.records.size(), 1u);
  // The recorded refusal and the returned one must be equal, including the texts for the point.
  EXPECT_EQ(recorder.records[0], late.error());

  // Ages are whole milliseconds, rounded down.
  auto older = FreshObservation::redeem(status, 0, kT0 + 2999999999ns, recorder);
  EXPECT_EQ(older.error().reason, BlockReason::observation_too_old(2999, 150));
}

TEST(Redeem, ObservationFromTheFutureHasNoKnownAge) {
  RecordingRecorder recorder;
  // The observation lies 7.5 ms after the given now. The gap is rounded down, so the reason
  // carries 7.
  ObservedStatus status{ready_status(), kT0 + 7500us, std::nullopt};
  auto refused = FreshObservation::redeem(status, 2, kT0, recorder);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().reason, BlockReason::observation_age_unknown(7));
  EXPECT_EQ(refused.error().remedy,
            "Check the pane before pressing Enter yourself, or clear the line to discard it.");
  EXPECT_EQ(recorder.records.size(), 1u);
}

TEST(Redeem, SshAnswerRules) {
  RecordingRecorder recorder;
  // Answered exactly 5 s after the start: passes, and the answer instant counts.
  ObservedStatus in_time{ready_status(), kT0, kT0 + 5s};
  // This is 5.15 s after the remote check started but just 150 ms after its answer, so it passes
  // only because age is counted from the answer.
  EXPECT_TRUE(FreshObservation::redeem(in_time, 0, kT0 + 5s + 150ms, recorder).has_value());
  // One millisecond later the same answer is 151 ms old and is refused.
  EXPECT_FALSE(FreshObservation::redeem(in_time, 0, kT0 + 5s + 151ms, recorder).has_value());

  // One nanosecond slower: refused before the age is looked at.
  ObservedStatus slow{ready_status(), kT0, kT0 + 5s + 1ns};
  // Now equals the answer instant, so the age is zero and only the slowness of the answer can
  // cause the refusal. Both figures read 5000, because the extra nanosecond is rounded away.
  auto refused = FreshObservation::redeem(slow, 0, kT0 + 5s + 1ns, recorder);
  EXPECT_EQ(refused.error().reason, BlockReason::remote_check_too_slow(5000, 5000));

  // The answer is dated 3 ms before its own start, which gives an unknown age of 3 even though now
  // is no earlier than the start.
  ObservedStatus backwards{ready_status(), kT0 + 3ms, kT0};
  EXPECT_EQ(FreshObservation::redeem(backwards, 0, kT0 + 3ms, recorder).error().reason,
            BlockReason::observation_age_unknown(3));
  // Three of the four redemptions above were refused; the one that passed left no record.
  EXPECT_EQ(recorder.records.size(), 3u);
}

TEST(Freshness, ClampsMillisecondsToThirtyTwoBits) {
  // Sixty days are 5,184,000,000 ms, more than 32 bits can hold, so the age stops at 4,294,967,295
  // instead of wrapping round to a small number.
  auto reason = observation_freshness_failure(kT0, kT0 + std::chrono::hours(24 * 60));
  ASSERT_TRUE(reason.has_value());
  EXPECT_EQ(reason->first(), 4294967295u);
  EXPECT_EQ(observation_freshness_failure(kT0, kT0 + 150ms), std::nullopt);
}

TEST(PayloadShape, LineFeedOrCarriageReturnMakeSeveralLines) {
  EXPECT_FALSE(PayloadShape::of("").multi_line);
  EXPECT_FALSE(PayloadShape::of("one line").multi_line);
  EXPECT_TRUE(PayloadShape::of("a\nb").multi_line);
  // A lone carriage return at the end is enough; no text has to follow it.
  EXPECT_TRUE(PayloadShape::of("a\r").multi_line);
}

TEST(EvaluatePoint, VerdictsInOrder) {
  struct Case {
    const char* name;
    std::optional<SessionKey> target;
    TargetStatus status;
    PointContext context;
    std::optional<BlockReason> expected;
    // In the order session, program, identity, readiness, typing, paste as block, with 0 passed, 1
    // failed and 2 undecided. All six are compared, so a case also pins the findings that did not
    // become the block reason.
    CheckResults checks;
  };
  // Takes a fresh passing status, applies the case's change and returns the result, so no change
  // leaks from one case into another.
  auto status = [](auto change) {
    TargetStatus s = ready_status();
    change(s);
    return s;
  };
  auto context = [](auto change) {
    PointContext c = tmux_context();
    change(c);
    return c;
  };
  const std::vector<Case> cases = {
      {"pass", kTarget, ready_status(), tmux_context(), std::nullopt, {0, 0, 0, 0, 0, 0}},
      {"reassigned before everything",
       kTarget,
       status([](TargetStatus& s) {
         // The pane is in copy mode and runs another program as well. Both findings still show in
         // the results, yet the reassigned pane is the reason given.
         s.pane_in_mode = 1;
         s.current_command = "vim";
       }),
       context([](PointContext& c) { c.observed_generation = 5; }),
       BlockReason::pane_reassigned(4, 5),
       {1, 1, 0, 1, 0, 0}},
      {"no target",
       std::nullopt,
       ready_status(),
       tmux_context(),
       BlockReason::mismatch(Check::Session),
       {1, 0, 0, 0, 0, 0}},
      {"program differs in letter case, also in copy mode",
       kTarget,
       status([](TargetStatus& s) {
         // Program names are compared exactly, so a capital letter is already a mismatch. Copy
         // mode fails readiness too but ranks below the program.
         s.current_command = "Claude";
         s.pane_in_mode = 1;
       }),
       tmux_context(),
       BlockReason::mismatch(Check::Program),
       {0, 1, 0, 1, 0, 0}},
      {"identity unchecked",
       kTarget,
       ready_status(),
       context([](PointContext& c) { c.identity = 2; }),
       BlockReason::unverified(Check::Identity),
       {0, 0, 2, 0, 0, 0}},
      {"identity disagrees",
       kTarget,
       ready_status(),
       context([](PointContext& c) { c.identity = 1; }),
       BlockReason::mismatch(Check::Identity),
       {0, 0, 1, 0, 0, 0}},
      {"input off before copy mode",
       kTarget,
       status([](TargetStatus& s) {
         // Both obstacles are present and share one readiness result, so only the reported problem
         // shows which was tested first.
         s.input_off = true;
         s.pane_in_mode = 1;
       }),
       tmux_context(),
       BlockReason::pane_state(PaneStateProblem::InputOff),
       {0, 0, 0, 1, 0, 0}},
      {"copy mode",
       kTarget,
       status([](TargetStatus& s) { s.pane_in_mode = 1; }),
       tmux_context(),
       BlockReason::pane_state(PaneStateProblem::CopyMode),
       {0, 0, 0, 1, 0, 0}},
      {"no client",
       kTarget,
       status([](TargetStatus& s) { s.session_attached = 0; }),
       tmux_context(),
       BlockReason::pane_state(PaneStateProblem::NoClientAttached),
       {0, 0, 0, 1, 0, 0}},
      {"other program in front",
       kTarget,
       status([](TargetStatus& s) { s.foreground = ForegroundReading::OtherProgram; }),
       tmux_context(),
       BlockReason::pane_state(PaneStateProblem::OtherProgramInFront),
       {0, 0, 0, 1, 0, 0}},
      {"stopped",
       kTarget,
       status([](TargetStatus& s) { s.foreground = ForegroundReading::Stopped; }),
       tmux_context(),
       BlockReason::pane_state(PaneStateProblem::Stopped),
       {0, 0, 0, 1, 0, 0}},
      {"foreground unknown",
       kTarget,
       status([](TargetStatus& s) { s.foreground = ForegroundReading::Unknown; }),
       tmux_context(),
       BlockReason::unverified(Check::Readiness),
       {0, 0, 0, 2, 0, 0}},
      {"typing",
       kTarget,
       status([](TargetStatus& s) { s.typing = 1; }),
       tmux_context(),
       BlockReason::mismatch(Check::Typing),
       {0, 0, 0, 0, 1, 0}},
      {"typing undecided passes",
       kTarget,
       status([](TargetStatus& s) { s.typing = 2; }),
       tmux_context(),
       std::nullopt,
       {0, 0, 0, 0, 2, 0}},
      {"single line ignores bracketed paste",
       kTarget,
       ready_status(),
       context([](PointContext& c) { c.bracketed_paste = 1; }),
       std::nullopt,
       {0, 0, 0, 0, 0, 0}},
      {"several lines, no bracketed paste",
       kTarget,
       ready_status(),
       context([](PointContext& c) {
         // The text is not in the pane yet, so pasting several lines without bracketed paste must
         // be stopped.
         c.multi_line = true;
         c.bracketed_paste = 1;
       }),
       BlockReason::mismatch(Check::PasteAsBlock),
       {0, 0, 0, 0, 0, 1}},
      {"several lines, bracketed paste undetermined",
       kTarget,
       ready_status(),
       context([](PointContext& c) {
         // An undetermined flag blocks as well, but as unverified and with result 2 instead of 1.
         c.multi_line = true;
         c.bracketed_paste = 2;
       }),
       BlockReason::unverified(Check::PasteAsBlock),
       {0, 0, 0, 0, 0, 2}},
      {"several lines, bracketed paste, agent recognised",
       kTarget,
       ready_status(),
       context([](PointContext& c) { c.multi_line = true; }),
       std::nullopt,
       {0, 0, 0, 0, 0, 0}},
      {"several lines, bracketed paste, agent not recognised",
       kTarget,
       ready_status(),
       context([](PointContext& c) {
         // The paste result is 2 as in the undetermined case above, but here the point passes,
         // because bracketed paste itself was seen to be on.
         c.multi_line = true;
         c.agent_recognition = 1;
       }),
       std::nullopt,
       {0, 0, 0, 0, 0, 2}},
      // After the paste with no Enter to come, the block has arrived however the program
      // reads its input now: a program may turn bracketed paste off once a block begins.
      {"several lines in the pane, no Enter to come",
       kTarget,
       ready_status(),
       context([](PointContext& c) {
         // The same flags as the blocked case without bracketed paste, except that the text has
         // landed. The paste check then gives 0.
         c.multi_line = true;
         c.bracketed_paste = 1;
         c.text_in_pane = true;
       }),
       std::nullopt,
       {0, 0, 0, 0, 0, 0}},
      {"several lines in the pane, no Enter to come, flag unread",
       kTarget,
       ready_status(),
       context([](PointContext& c) {
         c.multi_line = true;
         c.bracketed_paste = 2;
         c.text_in_pane = true;
       }),
       std::nullopt,
       {0, 0, 0, 0, 0, 0}},
      // An Enter would have the program run the first line on its own.
      {"several lines in the pane, Enter to come",
       kTarget,
       ready_status(),
       context([](PointContext& c) {
         // Differs from the passing case with the same flags only in the wanted Enter, which makes
         // the shape count again.
         c.multi_line = true;
         c.bracketed_paste = 1;
         c.text_in_pane = true;
         c.demand.enter_wanted = true;
       }),
       BlockReason::mismatch(Check::PasteAsBlock),
       {0, 0, 0, 0, 0, 1}},
  };
  for (const auto& c : cases) {
    // No earlier capability states are given, as at the first point of a Drop.
    auto outcome = evaluate_point(c.target, c.status, c.context, std::nullopt);
    // The case name is printed on failure, since every case fails at this same line.
    EXPECT_EQ(outcome.block, c.expected) << c.name;
    EXPECT_EQ(outcome.checks, c.checks) << c.name;
  }
}

TEST(EvaluatePoint, CapabilityOfTheTargetsTerminal) {
  // Terminal.app never takes text: its paste is withheld.
  PointContext context = tmux_context();
  context.demand = CapabilityDemand{TerminalAppDemand{ClosedFact::Granted}, false};
  // The generation matches the context and the transport matches the demand, so all the pane
  // checks pass and the capability decides.
  SessionKey tab{Transport::AppleTerminal, "tab-1", 4};
  auto outcome = evaluate_point(tab, ready_status(), context, std::nullopt);
  ASSERT_TRUE(outcome.block.has_value());
  EXPECT_EQ(outcome.block->kind(), BlockReason::Kind::CapabilityWithheld);
  EXPECT_EQ(outcome.block->withheld().slot, CapabilitySlot::Paste);
  EXPECT_EQ(outcome.block->withheld().blocker, CapabilityBlocker::NoAttachWithoutRun);
  EXPECT_EQ(outcome.block->message(), sentence(CapabilityBlocker::NoAttachWithoutRun));
  EXPECT_EQ(outcome.capabilities[static_cast<std::size_t>(CapabilitySlot::Paste)],
            SlotState::Withheld);

  // A demand for another terminal than the target's counts as one Tarnwick cannot drive.
  auto mismatched = evaluate_point(kTarget, ready_status(), context, std::nullopt);
  // Every pane check passes for this tmux target too. The block comes from replacing the
  // Terminal.app demand with a detect-only one.
  ASSERT_TRUE(mismatched.block.has_value());
  EXPECT_EQ(mismatched.block->withheld().blocker, CapabilityBlocker::ObserveOnly);

  // SSH tmux: focus is withheld but only reported when it was allowed at the last point.
  context.demand = CapabilityDemand{SshTmuxDemand{}, true};
  SessionKey remote{Transport::SshTmux, "host:%1", 4};
  // With no earlier states to compare with, the withheld focus does not stop the point.
  EXPECT_EQ(evaluate_point(remote, ready_status(), context, std::nullopt).block, std::nullopt);
  SlotStates all_allowed{};
  // Same target, status and context as the line above; only the earlier states differ, and they
  // turn the pass into a block.
  auto newly = evaluate_point(remote, ready_status(), context, all_allowed);
  ASSERT_TRUE(newly.block.has_value());
  EXPECT_EQ(newly.block->withheld().slot, CapabilitySlot::Focus);
}

TEST(ToTargetStatus, CopiesThePaneFacts) {
  // The mode and the attached count have different values, 1 and 2, so swapping them in the
  // conversion would be noticed.
  PaneObservation observation{"%3", "vim", "/dev/pts/1", 1, 2, 0, 0, 80, 42, true, true};
  EXPECT_EQ(to_target_status(observation, ForegroundReading::Stopped, 2),
            (TargetStatus{"vim", 1, 2, true, 2, ForegroundReading::Stopped}));
}

}  // namespace
}  // namespace tarnwick::core
