/*
 * Takes a Drop through its typed flight stages against an in-memory journal and a two-slot act
 * queue, and checks what the stages return, queue and journal. A flight moves from capture through
 * target selection, three validation points, paste, Enter and focus; a step consumes the flight by
 * move and hands back the next stage or a DropFailure that still owns the Drop's state. Time and
 * act tokens are passed in, so ages and report matching are exact. Later tests edit bundles
 * through DropFsm, and the last one puts act requests straight on a queue.
 */
#include "core/actor/drop/drop_flight.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "core/actor/drop/drop_fsm.hpp"

namespace tarnwick::core {
namespace {

using namespace std::chrono_literals;
using support::MonotonicInstant;

// Observation times and the current time are both given as offsets from this fixed instant, so
// ages come out exact and no test reads a clock.
const MonotonicInstant kFlightStart = MonotonicInstant(std::chrono::hours(2));
// The last field, 4, equals observed_generation in context(). A key that differs only in that
// field counts as another session when a paste is dispatched.
const SessionKey kFlightTarget{Transport::Tmux, "%3", 4};

// Collects every journal record in order.
struct FakeJournal : DropJournal {
  std::vector<DropRecord> records;
  void record_safety_block(const SafetyBlockRecord& record) override {
    records.emplace_back(std::in_place_type<SafetyBlockRecord>, record);
  }
  void release_active_drop(const DropRelease& release) override {
    records.emplace_back(std::in_place_type<DropRelease>, release);
  }
  void pin_active_drop(const std::vector<std::string>& ids, DropId id) override {
    records.emplace_back(std::in_place_type<DropPin>, DropPin{ids, id});
  }
  // Copies out the records of one kind in the order they were written, so an index such as
  // releases[1] follows the sequence of events. The copy does not grow with the journal; call it
  // again after a further step.
  template <typename T>
  std::vector<T> all() const {
    std::vector<T> found;
    for (const auto& record : records) {
      if (const auto* r = std::get_if<T>(&record)) found.push_back(*r);
    }
    return found;
  }
};

// GoogleTest builds a new fixture for each test, so the journal and the queue start empty. Flights
// begun within one test share both, and their records and queued acts add up.
struct DropTest : ::testing::Test {
  std::shared_ptr<FakeJournal> journal = std::make_shared<FakeJournal>();
  // Two slots hold a paste and its Enter together; a third act is refused as full until one has
  // been received.
  ActQueue acts{2};

  // The result is dereferenced unchecked, so the ids must form a valid bundle.
  static ContextBundle bundle(std::vector<std::string> ids) {
    std::vector<ContextBundleItem> items;
    for (auto& id : ids) items.push_back(ContextBundleItem::available(id));
    return *ContextBundle::try_from_items(std::move(items));
  }
  // Beginning a flight already journals a pin for ids. The Drop id is 7 whichever captures are
  // passed, so tests with two flights tell them apart by capture ids or by record order.
  Flight<flight::Captured> begin(std::vector<std::string> ids = {"cap-1"}) {
    return Flight<flight::Captured>::begin(bundle(std::move(ids)), DropId{7}, journal);
  }
  // Passes validation when paired with context(): the command is cat in both and typing is 0.
  // Tests spoil one field to provoke a refusal. The argument is when the look was taken; the
  // current time goes to the validating call separately, and the difference is the age.
  static ObservedStatus ready(MonotonicInstant at = kFlightStart) {
    return {TargetStatus{"cat", 0, 1, false, 0, ForegroundReading::Matches}, at, std::nullopt};
  }
  static PointContext context() {
    PointContext c;
    c.expected_command = "cat";
    c.observed_generation = 4;
    c.demand = CapabilityDemand{TmuxDemand{}, true};
    c.bracketed_paste = 0;
    return c;
  }
  // A Drop that passed points 1 and 2 and whose paste went out under token 10.
  Flight<flight::PasteDispatched> dispatched() {
    // Point 1 gives validation seq 1 and point 2 gives seq 2, so the check before Enter becomes
    // seq 3. The paste stays in acts and holds one of its two slots until a test receives it.
    auto v1 =
        std::move(begin()).select(kFlightTarget).validate_target(ready(), context(), kFlightStart);
    auto either = std::move(*v1).advance(true, ready(), context(), kFlightStart + 1ms);
    auto v2 = std::get<Flight<flight::Validated2>>(std::move(*either));
    return *std::move(v2).dispatch_paste(acts, InjectionRequest{kFlightTarget, "/a.png"}, 10);
  }
  // Both typing values used here pass the check before Enter. With 0 authorize_send() grants the
  // send; with 2 it refuses and a confirmed send is needed.
  Flight<flight::Validated3> pasted_and_checked(std::uint8_t typing, MonotonicInstant at) {
    // Token and kind must both repeat what dispatched() sent, or paste() fails the flight as
    // misbound.
    auto pasted =
        std::move(dispatched()).paste(ActReport{std::nullopt, {}, 10, TransportActKind::Paste});
    // The look is taken and judged at the same instant, so its age is zero here and grows only
    // with the time later given to dispatch_send().
    auto status = ready(at);
    status.status.typing = typing;
    return *std::move(*pasted).validate_before_enter(status, context(), at);
  }
};

TEST_F(DropTest, FullDropPinsSendsAndReleasesOnce) {
  auto v3 = pasted_and_checked(0, kFlightStart + 5ms);
  // Authorising leaves the flight in place, while dispatch_send() consumes it. The grant names the
  // Drop, validation seq 3, and 0 because nobody confirmed.
  auto authorisation = v3.authorize_send();
  ASSERT_TRUE(authorisation.has_value());
  EXPECT_EQ(*authorisation, (SendAuthorisation{DropId{7}, 3, 0}));
  // The look from +5ms is used at +155ms, so it is exactly 150ms old, the greatest age still
  // accepted.
  auto entered = std::move(v3).dispatch_send(*authorisation, acts, 11, kFlightStart + 5ms + 150ms);
  ASSERT_TRUE(entered.has_value());
  // Receiving both acts checks their order and also empties the two slots; otherwise the focus act
  // dispatched further down would find the queue full.
  auto paste = acts.try_receive();
  auto enter = acts.try_receive();
  ASSERT_TRUE(paste && enter);
  EXPECT_EQ(*paste, (ActRequest{std::nullopt, PasteWork{"/a.png"}, kFlightTarget, 10,
                                TransportActKind::Paste}));
  EXPECT_EQ(*enter,
            (ActRequest{std::nullopt, EnterWork{}, kFlightTarget, 11, TransportActKind::Enter}));

  auto sent = std::move(*entered).send(ActReport{std::nullopt, {}, 11, TransportActKind::Enter});
  ASSERT_TRUE(sent.has_value());
  auto focusing = std::get<Flight<flight::Focusing>>(std::move(*sent).advance(false));
  auto focus_sent = std::move(focusing).dispatch_focus(acts, 12);
  ASSERT_TRUE(focus_sent.has_value());
  // The release has been made before any focus report arrives, so the failed focus below cannot
  // change its disposition.
  EXPECT_TRUE(focus_sent->inner().released());
  InjectionOutcome failed{InjectionOutcome::Failed{"no client"}};
  auto done =
      std::move(*focus_sent).focus(ActReport{std::nullopt, failed, 12, TransportActKind::Focus});
  ASSERT_TRUE(done.has_value());
  // The failed focus adds no attempt and leaves the delivery as it was. The false marks a send
  // that went out without a confirmation.
  EXPECT_EQ(done->inner().attempts(),
            (std::vector<Attempt>{{kFlightTarget, {AttemptOutcome::Delivered{false}}}}));

  EXPECT_EQ(journal->all<DropPin>(), (std::vector<DropPin>{{{"cap-1"}, DropId{7}}}));
  auto releases = journal->all<DropRelease>();
  ASSERT_EQ(releases.size(), 1u);
  EXPECT_EQ(releases[0], (DropRelease{{"cap-1"}, {}, DropId{7}, 1, ReleaseDisposition::Delivered}));
  { auto gone = std::move(*done); }
  // Destroying a flight that has already been released must not journal a second release.
  EXPECT_EQ(journal->all<DropRelease>().size(), 1u);
}

TEST_F(DropTest, PointOneFreshnessToTheNanosecond) {
  // An age of exactly 150ms passes, so the limit is inclusive.
  auto passed = std::move(begin())
                    .select(kFlightTarget)
                    .validate_target(ready(), context(), kFlightStart + 150ms);
  ASSERT_TRUE(passed.has_value());
  EXPECT_EQ(passed->inner().last_validation()->seq, 1u);

  // One nanosecond more is refused. The reason still reads 150 against 150, since its figures are
  // whole milliseconds and the comparison is finer than that.
  auto refused = std::move(begin())
                     .select(kFlightTarget)
                     .validate_target(ready(), context(), kFlightStart + 150ms + 1ns);
  ASSERT_FALSE(refused.has_value());
  const DropFailure& failure = refused.error();
  ASSERT_TRUE(failure.block.has_value());
  EXPECT_EQ(failure.block->reason, BlockReason::observation_too_old(150, 150));
  EXPECT_EQ(failure.cause, (FailureCause{FailureCause::Blocked{
                               "Tarnwick's last look at the target was too old to act on.",
                               "Try again — Tarnwick will take a fresh look at the target.", 0}}));
  // A refusal for age still counts as an attempt on the chosen target. The leading 0 is the point,
  // counted from zero.
  EXPECT_EQ(failure.inner->attempts(),
            (std::vector<Attempt>{
                {kFlightTarget,
                 {AttemptOutcome::Blocked{0, BlockReason::observation_too_old(150, 150)}}}}));
  EXPECT_EQ(journal->all<SafetyBlockRecord>().size(), 1u);
  // A look that is too old is turned away before its checks are recorded, so no validation exists.
  // A look that is fresh but fails a check does leave one, as the next test shows.
  EXPECT_FALSE(failure.inner->last_validation().has_value());
}

TEST_F(DropTest, BlockedPointRecordsItsResultsAndJournalsTheRefusal) {
  auto status = ready();
  // This is the one field that differs from a passing status, so the fourth check result alone
  // becomes nonzero.
  status.status.pane_in_mode = 1;
  auto refused =
      std::move(begin()).select(kFlightTarget).validate_target(status, context(), kFlightStart);
  ASSERT_FALSE(refused.has_value());
  auto blocks = journal->all<SafetyBlockRecord>();
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].reason, BlockReason::pane_state(PaneStateProblem::CopyMode));
  EXPECT_EQ(blocks[0].checks, (CheckResults{0, 0, 0, 1, 0, 0}));
  // The refused flight keeps the same results that went to the journal, so a caller can show why
  // the point failed.
  EXPECT_EQ(refused.error().inner->last_validation()->checks, (CheckResults{0, 0, 0, 1, 0, 0}));

  // A failure still owns the Drop, and giving up is what releases it here. The blocked validation
  // is the single attempt counted.
  std::move(refused).error().give_up();
  auto releases = journal->all<DropRelease>();
  ASSERT_EQ(releases.size(), 1u);
  EXPECT_EQ(releases[0].disposition, ReleaseDisposition::GaveUp);
  EXPECT_EQ(releases[0].attempts, 1u);
}

TEST_F(DropTest, ReportForAnotherActIsMisbound) {
  // The token is right but the kind is not. One mismatch is enough to refuse the report, even
  // though its outcome is the default one.
  auto report = ActReport{std::nullopt, {}, 10, TransportActKind::Enter};
  auto failed = std::move(dispatched()).paste(report);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().cause,
            (FailureCause{FailureCause::Misbound{MisboundBinding::ActReport, std::nullopt}}));
  EXPECT_EQ(failed.error().inner->attempts().back().outcome,
            (AttemptOutcome{AttemptOutcome::Misbound{MisboundBinding::ActReport}}));

  // Now the kind is right and the token, 9 instead of 10, is wrong. This second flight's paste
  // takes the last free slot of the queue.
  auto wrong_token =
      std::move(dispatched()).paste(ActReport{std::nullopt, {}, 9, TransportActKind::Paste});
  EXPECT_FALSE(wrong_token.has_value());
}

TEST_F(DropTest, PasteNotPerformedFailsWithItsOutcome) {
  // A partly performed paste counts as a failure, not as a paste to continue from.
  InjectionOutcome partly{InjectionOutcome::PartiallyPerformed{"half", "buffer kept", true}};
  auto failed =
      std::move(dispatched()).paste(ActReport{std::nullopt, partly, 10, TransportActKind::Paste});
  ASSERT_FALSE(failed.has_value());
  // The cause carries the whole outcome with its details, while the attempt below keeps only the
  // kind of act that failed.
  EXPECT_EQ(failed.error().cause,
            (FailureCause{FailureCause::ActFailed{TransportActKind::Paste, partly}}));
  EXPECT_EQ(failed.error().inner->attempts().back().outcome,
            (AttemptOutcome{AttemptOutcome::ActFailed{TransportActKind::Paste}}));
}

TEST_F(DropTest, TypingUndecidedNeedsTheConfirmedSend) {
  auto v3 = pasted_and_checked(2, kFlightStart + 5ms);
  // The refusal does not consume the flight, so the same v3 can go on to the confirmed route.
  auto plain = v3.authorize_send();
  ASSERT_FALSE(plain.has_value());
  EXPECT_EQ(plain.error(), 2);

  auto status = ready(kFlightStart + 6ms);
  // The new look is still undecided. The confirmation is what lets the send through, not a better
  // reading.
  status.status.typing = 2;
  auto confirmed = std::move(v3).authorize_send_with_confirmation(DropId{7}, true, status,
                                                                  context(), kFlightStart + 6ms);
  ASSERT_TRUE(confirmed.has_value());
  auto [flight, authorisation] = std::move(*confirmed);
  // The confirmed route judges the new look as one more validation, so seq goes from 3 to 4, and
  // the last field is 1 for the confirmation.
  EXPECT_EQ(authorisation, (SendAuthorisation{DropId{7}, 4, 1}));
  EXPECT_EQ(flight.inner().confirmations(), 1u);
  auto entered = std::move(flight).dispatch_send(authorisation, acts, 11, kFlightStart + 6ms);
  ASSERT_TRUE(entered.has_value());
  auto sent = std::move(*entered).send(ActReport{std::nullopt, {}, 11, TransportActKind::Enter});
  ASSERT_TRUE(sent.has_value());
  // True here, against false in the full Drop above: the attempt remembers that the send was
  // confirmed.
  EXPECT_EQ(sent->inner().attempts().back().outcome,
            (AttemptOutcome{AttemptOutcome::Delivered{true}}));
}

TEST_F(DropTest, SendAuthorisationMustBeCurrentAndFresh) {
  // Granted before another point ran: its seq is no longer current.
  auto v3 = pasted_and_checked(0, kFlightStart + 5ms);
  // The flight has reached seq 3, so a grant for seq 2 rests on a look that has been superseded.
  SendAuthorisation old{DropId{7}, 2, 0};
  auto misbound = std::move(v3).dispatch_send(old, acts, 11, kFlightStart + 5ms);
  ASSERT_FALSE(misbound.has_value());
  EXPECT_EQ(misbound.error().cause,
            (FailureCause{FailureCause::Misbound{MisboundBinding::SendAuthorisation, 2}}));

  auto stale = pasted_and_checked(0, kFlightStart + 5ms);
  auto authorisation = *stale.authorize_send();
  // The look from +5ms is 150ms and 1ns old here. Two pastes already fill the queue, yet the
  // refusal is for age, so freshness is judged before the hand-over is tried.
  auto too_old =
      std::move(stale).dispatch_send(authorisation, acts, 12, kFlightStart + 155ms + 1ns);
  ASSERT_FALSE(too_old.has_value());
  EXPECT_EQ(too_old.error().block->reason, BlockReason::observation_too_old(150, 150));
  EXPECT_EQ(too_old.error().block->point, 2);
  // The advice differs from that at point 1 because the text has already been pasted and only
  // Enter is outstanding.
  EXPECT_EQ(
      too_old.error().cause,
      (FailureCause{FailureCause::Blocked{
          "Tarnwick's last look at the target was too old to act on.",
          "Check the pane before pressing Enter yourself, or clear the line to discard it.", 2}}));
}

TEST_F(DropTest, ConfirmationForAnotherDropIsMisbound) {
  auto v1 =
      std::move(begin()).select(kFlightTarget).validate_target(ready(), context(), kFlightStart);
  // Passing false leads to the waiting stage instead of straight to point 2.
  auto waiting = std::get<Flight<flight::AwaitingConfirm>>(
      std::move(*std::move(*v1).advance(false, ready(), context(), kFlightStart)));
  EXPECT_EQ(waiting.inner().validations(), 1u);  // the observation was not judged
  // The Drop in flight is 7, so an answer meant for Drop 8 must not move it on, however good the
  // new look is.
  auto failed = std::move(waiting).confirmed(DropId{8}, false, ready(), context(), kFlightStart);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().cause,
            (FailureCause{FailureCause::Misbound{MisboundBinding::Confirmation, 1}}));
}

TEST_F(DropTest, QueueProblemsFailThePasteUndispatched) {
  // Closing comes first, so both pastes below meet a closed queue.
  acts.close();
  auto v1 =
      std::move(begin()).select(kFlightTarget).validate_target(ready(), context(), kFlightStart);
  auto v2 = std::get<Flight<flight::Validated2>>(
      std::move(*std::move(*v1).advance(true, ready(), context(), kFlightStart)));
  auto failed = std::move(v2).dispatch_paste(acts, InjectionRequest{kFlightTarget, "x"}, 10);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().cause,
            (FailureCause{FailureCause::Undispatched{TransportActKind::Paste,
                                                     "Tarnwick has no transport listening."}}));

  auto other =
      std::move(begin()).select(kFlightTarget).validate_target(ready(), context(), kFlightStart);
  auto v2b = std::get<Flight<flight::Validated2>>(
      std::move(*std::move(*other).advance(true, ready(), context(), kFlightStart)));
  // Same transport and pane as the validated target; only the last field differs, 5 against 4.
  SessionKey elsewhere{Transport::Tmux, "%3", 5};
  auto refused = std::move(v2b).dispatch_paste(acts, InjectionRequest{elsewhere, "x"}, 10);
  // The queue is closed here too, but the message is about the session, so the target is compared
  // before the queue is tried.
  EXPECT_EQ(refused.error().cause,
            (FailureCause{FailureCause::Undispatched{
                TransportActKind::Paste,
                "Tarnwick was asked to paste into a different session from the one it validated, "
                "so it did not send anything."}}));
}

TEST_F(DropTest, CancelReleasesOnceAndAbandonReleasesUnreleased) {
  // Cancelling releases at once. The explicit release and the destructor that follow find the Drop
  // already released, and the first disposition stands.
  auto cancelled = std::move(begin()).select(kFlightTarget).cancel();
  cancelled.release(ReleaseDisposition::GaveUp);
  { auto gone = std::move(cancelled); }
  auto releases = journal->all<DropRelease>();
  ASSERT_EQ(releases.size(), 1u);
  EXPECT_EQ(releases[0].disposition, ReleaseDisposition::Cancelled);

  {
    auto moved_from = begin({"cap-2"});
    auto holder = std::move(moved_from);  // the moved-from flight releases nothing
  }
  releases = journal->all<DropRelease>();
  ASSERT_EQ(releases.size(), 2u);
  // The holder left its scope without a release, so its destructor wrote one as Abandoned, with 0
  // attempts because no target was ever tried.
  EXPECT_EQ(releases[1], (DropRelease{{"cap-2"}, {}, DropId{7}, 0, ReleaseDisposition::Abandoned}));
}

TEST_F(DropTest, RetargetForgetsTheLastValidationAndFailureWithoutTargetHasNoAttempt) {
  auto v1 =
      std::move(begin()).select(kFlightTarget).validate_target(ready(), context(), kFlightStart);
  auto waiting = std::get<Flight<flight::AwaitingConfirm>>(
      std::move(*std::move(*v1).advance(false, ready(), context(), kFlightStart)));
  // Declining closes the attempt on the old target and lets another be chosen. The old validation
  // says nothing about the new target, so selecting one clears it.
  auto retargeting = std::move(waiting).decline_and_retarget();
  EXPECT_EQ(retargeting.inner().attempts().back().outcome,
            (AttemptOutcome{AttemptOutcome::Declined{}}));
  auto selected = std::move(retargeting).select(SessionKey{Transport::Tmux, "%9", 1});
  EXPECT_FALSE(selected.inner().last_validation().has_value());

  // A Drop without a target that fails writes no attempt.
  auto v2 = DropMachine::fail(std::make_unique<DropInner>(bundle({"cap-3"}), DropId{9}, journal),
                              FailureCause{FailureCause::Misbound{}},
                              AttemptOutcome{AttemptOutcome::Declined{}});
  EXPECT_TRUE(v2.inner->attempts().empty());
}

TEST_F(DropTest, BundleEditsOnlyWhileChoosingATarget) {
  DropFsm fsm(begin({"cap-1", "cap-2"}));
  EXPECT_EQ(fsm.state(), DropState::Captured);
  using Edit = ContextBundleEdit;

  EXPECT_EQ(*fsm.edit_context_bundle({Edit::Append{ContextBundleItem::available("cap-3")}}),
            BundleEditAnswer::Applied);
  // The refused append writes no pin either, which the pin count near the end relies on.
  EXPECT_EQ(
      fsm.edit_context_bundle({Edit::Append{ContextBundleItem::available("cap-1")}}).error().text(),
      "capture cap-1 is already in the context bundle");
  // Taking index 2 to the front turns cap-1, cap-2, cap-3 into cap-3, cap-1, cap-2.
  EXPECT_EQ(*fsm.edit_context_bundle({Edit::Move{2, 0}}), BundleEditAnswer::Applied);
  EXPECT_EQ(fsm.inner().bundle().capture_ids(),
            (std::vector<std::string>{"cap-3", "cap-1", "cap-2"}));
  EXPECT_FALSE(fsm.edit_context_bundle({Edit::Move{5, 0}}).has_value());

  // Remove cap-1, add it back and remove it again: recorded once.
  EXPECT_EQ(*fsm.edit_context_bundle({Edit::Remove{1}}), BundleEditAnswer::Applied);
  // Adding a removed capture back pins it again but does not take it off the removed list.
  EXPECT_EQ(*fsm.edit_context_bundle({Edit::Append{ContextBundleItem::available("cap-1")}}),
            BundleEditAnswer::Applied);
  EXPECT_EQ(*fsm.edit_context_bundle({Edit::Remove{2}}), BundleEditAnswer::Applied);
  EXPECT_EQ(fsm.inner().removed_captures(), (std::vector<std::string>{"cap-1"}));
  // Two items remain, so index 2 is one past the end; the error reports both the index and the
  // length.
  EXPECT_EQ(
      fsm.edit_context_bundle({Edit::Remove{2}}).error().text(),
      (ContextBundleEditError{ContextBundleEditError::Kind::IndexOutOfRange, "", 2, 2}.text()));

  // Only the available item may not go; an unavailable one may.
  EXPECT_EQ(fsm.mark_bundle_item_unavailable("cap-2", ContextBundleAvailability::MissingFile), 2u);
  // With cap-2 marked unavailable, cap-3 at index 0 is the last available item and has to stay.
  EXPECT_EQ(fsm.edit_context_bundle({Edit::Remove{0}}).error().text(),
            "a context bundle must retain one available item");
  EXPECT_EQ(*fsm.edit_context_bundle({Edit::Remove{1}}), BundleEditAnswer::Applied);
  // Once cap-3 is alone, the refusal is about emptiness, not availability, so that rule is tested
  // first.
  EXPECT_EQ(fsm.edit_context_bundle({Edit::Remove{0}}).error().text(),
            "a context bundle cannot be empty");
  EXPECT_EQ(fsm.mark_bundle_item_unavailable("cap-9", ContextBundleAvailability::MissingFile),
            std::nullopt);

  auto pins = journal->all<DropPin>();
  ASSERT_EQ(pins.size(), 3u);  // the bundle, then cap-3, then cap-1 again
  EXPECT_EQ(pins[1].capture_ids, (std::vector<std::string>{"cap-3"}));

  // The release keeps removed captures that are not back in the bundle.
  auto flight = std::get<Flight<flight::Captured>>(std::move(fsm).take());
  std::move(flight).cancel();
  auto release = journal->all<DropRelease>().back();
  EXPECT_EQ(release.capture_ids, (std::vector<std::string>{"cap-3"}));
  EXPECT_EQ(release.removed_captures, (std::vector<std::string>{"cap-1", "cap-2"}));
}

TEST_F(DropTest, OtherStatesAreNotEditableButMarkingWorks) {
  auto v1 =
      std::move(begin()).select(kFlightTarget).validate_target(ready(), context(), kFlightStart);
  DropFsm fsm(std::move(*v1));
  EXPECT_EQ(fsm.state(), DropState::Validated1);
  // NotEditable is an ordinary answer, not an error, which is why the result can be dereferenced.
  EXPECT_EQ(
      *fsm.edit_context_bundle({ContextBundleEdit::Append{ContextBundleItem::available("cap-2")}}),
      BundleEditAnswer::NotEditable);
  ContextInputFeedback feedback;
  EXPECT_EQ(*fsm.apply_context_input(feedback), BundleEditAnswer::NotEditable);
  EXPECT_EQ(fsm.inner().bundle().capture_ids(), (std::vector<std::string>{"cap-1"}));
  EXPECT_EQ(fsm.mark_bundle_item_unavailable("cap-1", ContextBundleAvailability::ValidationFailed),
            1u);
}

TEST_F(DropTest, ImportedInputs) {
  DropFsm fsm(begin());
  ContextInputFeedback feedback;
  feedback.items = {
      {1, std::nullopt, {ContextInputOutcome::Accepted{"cap-4"}}},
      {2, std::nullopt, {ContextInputOutcome::Rejected{ContextInputRejection::EmptyData}}},
      {3, std::nullopt, {ContextInputOutcome::Accepted{"cap-5"}}},
  };
  // The two accepted captures are appended in input order and pinned in one record, while the
  // stored feedback keeps the rejected item too.
  EXPECT_EQ(*fsm.apply_context_input(feedback), BundleEditAnswer::Applied);
  EXPECT_EQ(fsm.inner().bundle().capture_ids(),
            (std::vector<std::string>{"cap-1", "cap-4", "cap-5"}));
  EXPECT_EQ(fsm.inner().input_feedback(), feedback);
  EXPECT_EQ(journal->all<DropPin>().back().capture_ids,
            (std::vector<std::string>{"cap-4", "cap-5"}));

  // All rejected: nothing appended or pinned, but the feedback is replaced.
  ContextInputFeedback rejected;
  rejected.items = {
      {1, std::nullopt, {ContextInputOutcome::Rejected{ContextInputRejection::EmptyData}}}};
  const auto pins = journal->all<DropPin>().size();
  // The answer is Applied although the bundle stays as it was, since replacing the feedback is
  // itself a change.
  EXPECT_EQ(*fsm.apply_context_input(rejected), BundleEditAnswer::Applied);
  EXPECT_EQ(fsm.inner().input_feedback(), rejected);
  EXPECT_EQ(journal->all<DropPin>().size(), pins);

  // A repeated capture refuses the whole import and keeps the feedback.
  EXPECT_FALSE(fsm.apply_context_input(feedback).has_value());
  EXPECT_EQ(fsm.inner().input_feedback(), rejected);
}

TEST(TransportAct, BuildsTheActRequests) {
  ActQueue acts(2);
  const SessionKey key{Transport::Tmux, "%1", 2};
  EXPECT_EQ(send_enter(acts, key, TransportActKind::Enter, 5),
            (TransportHandOver{TransportHandOver::Kind::Accepted, 5}));
  // The terminal path travels in the request's first field, which stays empty for the plain Enter.
  EXPECT_EQ(focus_expecting(acts, key, "/dev/pts/2", TransportActKind::Focus, 6),
            (TransportHandOver{TransportHandOver::Kind::Accepted, 6}));
  // Two acts are waiting, so the third is refused. It leaves no trace: only tokens 5 and 6 come
  // out below.
  EXPECT_EQ(focus(acts, key, TransportActKind::Focus, 7).kind, TransportHandOver::Kind::Full);
  EXPECT_EQ(*acts.try_receive(),
            (ActRequest{std::nullopt, EnterWork{}, key, 5, TransportActKind::Enter}));
  EXPECT_EQ(*acts.try_receive(),
            (ActRequest{"/dev/pts/2", FocusWork{}, key, 6, TransportActKind::Focus}));
  acts.close();
  // The queue is empty by now, so the refusal comes from closing and not from lack of room.
  EXPECT_EQ(focus(acts, key, TransportActKind::Focus, 8).kind, TransportHandOver::Kind::Closed);
}

}  // namespace
}  // namespace tarnwick::core
