/*
 * Checks edits to the bundle of a Drop in flight from the request to what the rest of the program
 * sees of it. Each test starts a Drop of two images on a simulated desk, then edits the bundle or
 * marks an image unavailable, and compares the flight, the published revision and the queued store
 * jobs. The store jobs are a queue that reading empties, so a test has to drain them before the
 * step whose jobs it wants to see alone. The deadline and the retarget are driven by direct calls
 * with chosen instants, without waiting.
 */
#include "core/actor/drop_handlers/drop_bundle_edits.hpp"

#include <gtest/gtest.h>

#include "core/actor/requests/session_desk_fixture.hpp"

namespace tarnwick::core {
namespace {

using namespace std::chrono_literals;
using testing::kDeskAt;
using Result = ContextBundleEditResult;
using EditKind = ContextBundleEditError::Kind;

// The user-facing sentences are written out here, so a change of wording in the code under test
// fails these tests.
constexpr std::string_view kImageGone =
    "One of this Drop's images is no longer available where it was stored.";
constexpr std::string_view kImageUnanswered =
    "One of this Drop's images did not answer in time: its disk or network share may have "
    "stopped answering.";

// One listed tmux pane and a Drop of two images, cap-a and cap-b, in flight.
struct BundleRig : testing::SessionDesk {
  std::string drop_id;

  BundleRig() {
    scan(Transport::Tmux, {testing::tmux_pane("%1", "work", "/dev/ttys004")});
    for (auto& row : state.snapshot.sessions) row.agent = AgentKind::ClaudeCode;
    auto start = begin_drop(
        state, {ContextBundleItem::available("cap-a"), ContextBundleItem::available("cap-b")},
        kDeskAt, cell);
    // Throws if the Drop did not start, so a broken setup stops the test at once.
    drop_id = std::get<DropStart::Started>(start.value).drop_id;
    // Discards the jobs queued by starting the Drop, so that later checks see just those caused by
    // the edits.
    take_store_jobs();
  }
  // The result is returned unchecked, because some tests expect the choice to be refused.
  support::Result<void, CoreError> select(support::MonotonicInstant now) {
    DropContext context;
    context.image_path = "/tmp/cap-a.png";
    return select_drop_target(state, std::nullopt, key("%1"), kDeskAt, now, context,
                              DropIntent::AttachOnly, drop_ports, cell);
  }
  // Reads the flight itself and not the snapshot, so it shows the bundle whether or not anything
  // was published. A Drop must be in flight.
  std::vector<std::string> bundle() const {
    return state.drop.flight->inner().bundle().capture_ids();
  }
  // Leaving out the order skips the comparison with what the page showed.
  Result edit(ContextBundleEdit edit,
              std::optional<std::vector<std::string>> order = std::nullopt) {
    return edit_context_bundle(state, drop_id, order, edit, cell);
  }
};

ContextBundleEdit append(std::string capture_id) {
  return {ContextBundleEdit::Append{ContextBundleItem::available(std::move(capture_id))}};
}

TEST(DropBundleEdits, RefusedEditsChangeNothing) {
  struct Case {
    const char* name;
    std::string drop_id;
    std::optional<std::vector<std::string>> order;
    ContextBundleEdit edit;
    Result expected;
  };
  // One case for each way to be refused: a wrong Drop, a stale order, a duplicate capture and an
  // index out of range. With two items the valid indexes are 0 and 1, so removing index 2 is the
  // nearest miss.
  const std::vector<Case> cases = {
      {"earlier drop", "drop-999", std::nullopt, append("cap-c"), {Result::DropMismatch{}}},
      {"same ids, other order",
       "",
       std::vector<std::string>{"cap-b", "cap-a"},
       {ContextBundleEdit::Move{0, 1}},
       {Result::OrderChanged{}}},
      {"one id missing",
       "",
       std::vector<std::string>{"cap-a"},
       {ContextBundleEdit::Remove{0}},
       {Result::OrderChanged{}}},
      {"capture already there",
       "",
       std::nullopt,
       append("cap-b"),
       {Result::Refused{{EditKind::DuplicateCapture, "cap-b", 0, 0}}}},
      {"index past the end",
       "",
       std::nullopt,
       {ContextBundleEdit::Remove{2}},
       {Result::Refused{{EditKind::IndexOutOfRange, "", 2, 2}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new rig for each case, so that no case can hide a change made by another.
    BundleRig rig;
    const auto revision = rig.published_revision();
    // The rig's id is known only once the rig is built, so a case that names no Drop of its own
    // gets it here.
    const std::string id = c.drop_id.empty() ? rig.drop_id : c.drop_id;
    EXPECT_EQ(edit_context_bundle(rig.state, id, c.order, c.edit, rig.cell), c.expected);
    EXPECT_EQ(rig.bundle(), (std::vector<std::string>{"cap-a", "cap-b"}));
    EXPECT_EQ(rig.published_revision(), revision);
    EXPECT_TRUE(rig.take_store_jobs().empty());
  }

  // With no Drop at all, the answer is NoDropInFlight and not DropMismatch, although an id is
  // given.
  testing::SessionDesk idle;
  EXPECT_EQ(edit_context_bundle(idle.state, "drop-0", std::nullopt, append("cap-c"), idle.cell),
            Result{Result::NoDropInFlight{}});
  EXPECT_EQ(apply_context_bundle_input(idle.state, "drop-0", {}, idle.cell),
            Result{Result::NoDropInFlight{}});
}

TEST(DropBundleEdits, AppendPinsAtOnceAndRemovedCapturesAreReleasedAtTheEnd) {
  BundleRig rig;
  const auto revision = rig.published_revision();
  EXPECT_EQ(rig.edit(append("cap-c"), std::vector<std::string>{"cap-a", "cap-b"}),
            Result{Result::Applied{}});
  auto jobs = rig.take_store_jobs();
  ASSERT_EQ(jobs.size(), 1u);
  const auto& pin = std::get<persist::PinCaptures>(jobs[0].request);
  // Just the appended capture is pinned; the two the Drop started with are not sent again.
  EXPECT_EQ(pin.capture_ids, std::vector<std::string>{"cap-c"});
  EXPECT_GT(rig.published_revision(), revision);
  EXPECT_EQ(rig.state.snapshot.active_drop->context_bundle.capture_ids(),
            (std::vector<std::string>{"cap-a", "cap-b", "cap-c"}));

  // Starting from cap-a, cap-b, cap-c, the move puts cap-c in front: cap-c, cap-a, cap-b. Removing
  // index 1 then takes out cap-a and leaves cap-c, cap-b.
  EXPECT_EQ(rig.edit({ContextBundleEdit::Move{2, 0}}), Result{Result::Applied{}});
  EXPECT_EQ(rig.edit({ContextBundleEdit::Remove{1}}), Result{Result::Applied{}});
  EXPECT_EQ(rig.bundle(), (std::vector<std::string>{"cap-c", "cap-b"}));
  EXPECT_TRUE(rig.take_store_jobs().empty());  // only an append pins

  ASSERT_TRUE(cancel_drop(rig.state, kDeskAt, rig.cell));
  jobs = rig.take_store_jobs();
  ASSERT_FALSE(jobs.empty());
  const auto& release = std::get<persist::ReleaseCaptures>(jobs[0].request).release;
  // The release keeps the captures still in the bundle apart from those removed earlier, so cap-a
  // is let go too although the bundle no longer lists it.
  EXPECT_EQ(release.capture_ids, (std::vector<std::string>{"cap-c", "cap-b"}));
  EXPECT_EQ(release.removed_captures, std::vector<std::string>{"cap-a"});
}

TEST(DropBundleEdits, BundleIsFixedOnceATargetIsChosenUntilRetarget) {
  BundleRig rig;
  ASSERT_TRUE(rig.select(rig.t0));
  const auto revision = rig.published_revision();
  // NotEditable depends on the Drop's state, whereas Refused is about the edit itself: this same
  // append would be accepted before the target was chosen.
  EXPECT_EQ(rig.edit(append("cap-c")), Result{Result::NotEditable{}});
  ContextInputFeedback feedback{ContextInputSource::Clipboard,
                                {{1, std::nullopt, {ContextInputOutcome::Accepted{"cap-c"}}}}};
  EXPECT_EQ(apply_context_bundle_input(rig.state, rig.drop_id, feedback, rig.cell),
            Result{Result::NotEditable{}});
  EXPECT_EQ(rig.published_revision(), revision);

  // The first probe never answers: the Drop is parked as failed, then retargeted.
  rig.take_store_jobs();
  // The deadline check returns early only while now is before the deadline, so reaching it exactly
  // is enough.
  expire_drop_deadline(rig.state, rig.t0 + drop_deadline_span(Transport::Tmux), kDeskAt,
                       rig.drop_ports, rig.cell);
  ASSERT_EQ(rig.state.drop.flight->state(), DropState::Failed);
  // Failing alone doesn't open the bundle again; it takes the retarget below.
  EXPECT_EQ(rig.edit(append("cap-c")), Result{Result::NotEditable{}});
  ASSERT_EQ(retarget_drop(rig.state, kDeskAt, rig.cell), (support::Result<bool, CoreError>(true)));
  // Drained so that the last check sees the pin for cap-c and nothing from the failure or the
  // retarget.
  rig.take_store_jobs();
  EXPECT_EQ(apply_context_bundle_input(rig.state, rig.drop_id, feedback, rig.cell),
            Result{Result::Applied{}});
  EXPECT_EQ(rig.bundle(), (std::vector<std::string>{"cap-a", "cap-b", "cap-c"}));
  // The feedback is kept whole in the snapshot, next to the bundle it changed.
  EXPECT_EQ(rig.state.snapshot.active_drop->input_feedback, feedback);
  EXPECT_EQ(rig.store_kinds(), std::vector<StoreJobKind>{StoreJobKind::PinCaptures});
}

TEST(DropBundleEdits, UnavailableImageFailsADropBetweenValidationPoints) {
  BundleRig rig;
  ASSERT_TRUE(rig.select(rig.t0));
  // Confirms that the first check really went out, so the Drop is waiting for it when the image is
  // refused.
  ASSERT_TRUE(rig.take_probe());
  EXPECT_TRUE(refuse_drop_bundle_item(rig.state, rig.drop_id, "cap-b",
                                      ContextBundleAvailability::MissingFile, kDeskAt, rig.cell));
  ASSERT_EQ(rig.state.drop.flight->state(), DropState::Failed);
  const auto& failure = std::get<DropFailure>(rig.state.drop.flight->value());
  ASSERT_TRUE(failure.block);
  EXPECT_EQ(failure.block->reason.kind(), BlockReason::Kind::ImageUnavailable);
  EXPECT_EQ(failure.block->reason.first(), 2u);  // the second image
  // The Drop was in TargetSelected, which waits for point 0.
  EXPECT_EQ(failure.block->point, 0u);
  // The failure is held twice: as the block in the flight and as the message in the drop state.
  // Both have to name the image.
  const auto& blocked = std::get<FailureCause::Blocked>(rig.state.drop.failure->value);
  EXPECT_EQ(blocked.message, kImageGone);
  // The safety block reached the domain events with the journal.
  const auto events = rig.state.domain_event_log();
  ASSERT_FALSE(events.empty());
  const auto* blocked_event = std::get_if<domain_event::SafetyBlocked>(&events.back().kind);
  ASSERT_NE(blocked_event, nullptr);
  EXPECT_EQ(blocked_event->reason, BlockReason::Kind::ImageUnavailable);
  EXPECT_EQ(events.back().drop, rig.drop_id);
}

TEST(DropBundleEdits, UnavailableImageBeforeTargetChoiceOnlyMarksTheItem) {
  BundleRig rig;
  const auto revision = rig.published_revision();
  // A wrong Drop id and a capture missing from the bundle both give false, and neither publishes.
  EXPECT_FALSE(refuse_drop_bundle_item(rig.state, "drop-999", "cap-a",
                                       ContextBundleAvailability::MissingFile, kDeskAt, rig.cell));
  EXPECT_FALSE(refuse_drop_bundle_item(rig.state, rig.drop_id, "cap-z",
                                       ContextBundleAvailability::MissingFile, kDeskAt, rig.cell));
  EXPECT_EQ(rig.published_revision(), revision);

  EXPECT_TRUE(refuse_drop_bundle_item(rig.state, rig.drop_id, "cap-a",
                                      ContextBundleAvailability::UnknownCapture, kDeskAt,
                                      rig.cell));
  // No check is awaited in Captured, so the Drop stays where it is and just the item's mark is
  // published.
  EXPECT_EQ(rig.state.drop.flight->state(), DropState::Captured);
  EXPECT_GT(rig.published_revision(), revision);
  EXPECT_EQ(rig.state.snapshot.active_drop->context_bundle.items()[0].availability,
            ContextBundleAvailability::UnknownCapture);
  const auto chosen = rig.select(rig.t0);
  ASSERT_FALSE(chosen);
  // UnknownCapture gets the same sentence as MissingFile; Unreachable is the one with its own.
  EXPECT_EQ(chosen.error().message, kImageGone);
  // The refusal comes before any check is sent to the terminal.
  EXPECT_FALSE(rig.take_probe());
}

// An image whose disk or network share did not answer is told as one that did not answer,
// wherever it stops the Drop: the file may still be where it was, and the user would
// look for it in vain. An image that is gone keeps its own sentence.
TEST(DropBundleEdits, AnImageThatDidNotAnswerIsToldSo) {
  struct Case {
    const char* why;
    ContextBundleAvailability availability;
    bool chosen_before;  // the Drop waits for its first check when the image is refused
    std::string_view message;
  };
  const Case cases[] = {
      {"gone, then a target picked", ContextBundleAvailability::MissingFile, false, kImageGone},
      // A resend's pick that meets a share that stopped answering.
      {"unanswered, then a target picked", ContextBundleAvailability::Unreachable, false,
       kImageUnanswered},
      {"unanswered between two checks", ContextBundleAvailability::Unreachable, true,
       kImageUnanswered},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    BundleRig rig;
    if (c.chosen_before) {
      ASSERT_TRUE(rig.select(rig.t0));
      ASSERT_TRUE(rig.take_probe());
    }
    EXPECT_TRUE(refuse_drop_bundle_item(rig.state, rig.drop_id, "cap-b", c.availability, kDeskAt,
                                        rig.cell));
    // The sentence turns up in one of two places: in the parked failure if a target was chosen
    // before, otherwise in the error of the choice made afterwards.
    if (c.chosen_before) {
      ASSERT_EQ(rig.state.drop.flight->state(), DropState::Failed);
      EXPECT_EQ(std::get<FailureCause::Blocked>(rig.state.drop.failure->value).message, c.message);
      continue;
    }
    const auto chosen = rig.select(rig.t0);
    ASSERT_FALSE(chosen);
    EXPECT_EQ(chosen.error().message, c.message);
    EXPECT_FALSE(rig.take_probe());
  }
}

}  // namespace
}  // namespace tarnwick::core
