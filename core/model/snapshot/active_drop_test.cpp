/*
 * Checks the projection of a Drop for pages, from state and failure cause through to the exact
 * JSON. The fixture's project helper builds a DropInFlight from its bundle and feedback members,
 * so a test that needs other contents assigns those members before it projects. Two table tests
 * cover the stage names and the failure record, a golden test fixes the whole object, and two more
 * cover confirming and primary_capture_id. The last test needs no fixture and checks the wording
 * and JSON of DropConfirmation.
 */
#include "core/model/snapshot/active_drop.hpp"

#include <gtest/gtest.h>

#include "support/json_write.hpp"

namespace tarnwick::core {
namespace {

using support::to_compact_json;

// Unwraps the result of try_from_items without checking it, so the items given must form a bundle
// it accepts.
ContextBundle bundle_of(std::vector<ContextBundleItem> items) {
  return std::move(ContextBundle::try_from_items(std::move(items))).value();
}

class ActiveDropTest : public testing::Test {
 protected:
  // Projects drop number 12 with no candidates. DropInFlight only refers to the bundle and
  // feedback, and the projection copies them before this returns.
  ActiveDrop project(DropState state, const std::optional<FailureCause>& cause = std::nullopt,
                     std::size_t attempts = 0) {
    return ActiveDrop::project(DropInFlight{state, 12, bundle, feedback, attempts}, {}, cause);
  }

  ContextBundle bundle = bundle_of({ContextBundleItem::available("cap-1")});
  std::optional<ContextInputFeedback> feedback;
};

// Sixteen states map to fewer stages, because a dispatched state shows the stage of the step
// before it: PasteDispatched shows "validated2", EnterDispatched "validated3" and FocusDispatched
// "focusing".
TEST_F(ActiveDropTest, EveryStateShowsItsStage) {
  struct Case {
    DropState state;
    const char* stage;
  };
  const Case cases[] = {
      {DropState::Captured, "captured"},
      {DropState::TargetSelected, "targetSelected"},
      {DropState::Validated1, "validated1"},
      {DropState::AwaitingConfirm, "awaitingConfirm"},
      {DropState::Validated2, "validated2"},
      {DropState::PasteDispatched, "validated2"},
      {DropState::Pasted, "pasted"},
      {DropState::Validated3, "validated3"},
      {DropState::EnterDispatched, "validated3"},
      {DropState::Sent, "sent"},
      {DropState::Focusing, "focusing"},
      {DropState::FocusDispatched, "focusing"},
      {DropState::Done, "done"},
      {DropState::Failed, "failed"},
      {DropState::Cancelled, "cancelled"},
      {DropState::Retargeting, "retargeting"},
  };
  // A state added to the count without a row in this table stops the build here.
  static_assert(std::size(cases) == kDropStateCount);
  for (const auto& c : cases) {
    EXPECT_EQ(project(c.state).to_json()["stage"], c.stage) << c.stage;
  }
}

// The point counts from zero, so 2 stands for the third validation point, the one that gets the
// lead about text already in the pane.
FailureCause blocked_at(std::uint8_t point) {
  return FailureCause{FailureCause::Blocked{"The pane changed.", "Pick it again.", point}};
}

// The act is a paste in each case built here. The act kind matters to the failure record only when
// the outcome was held back, which none of these outcomes sets.
FailureCause act_failed(InjectionOutcome outcome) {
  return FailureCause{FailureCause::ActFailed{TransportActKind::Paste, std::move(outcome)}};
}

// Covers both conditions for showing a failure and then each kind of cause. The cases outside
// Failed carry causes that would give a record in state Failed, so their null comes from the state
// alone.
TEST_F(ActiveDropTest, TheFailureShowsOnlyForAFailedDropWithACause) {
  using Partly = InjectionOutcome::PartiallyPerformed;
  const char* nothing_sent =
      R"({"blocked":{"lead":"Nothing was sent.","reason":"The pane changed.",)"
      R"("remedy":"Pick it again."},"partial":false,"payloadRetained":false})";
  // The record for a failure with no details to show, shared by five cases: a partial outcome
  // without a done text, an unconfirmed act, a plain failed act, an undispatched act and a
  // misbound report.
  const char* plain = R"({"blocked":null,"partial":false,"payloadRetained":false})";
  struct Case {
    const char* name;
    DropState state;
    std::optional<FailureCause> cause;
    const char* failure;
  };
  const Case cases[] = {
      {"failed without a cause", DropState::Failed, std::nullopt, "null"},
      {"cause outside Failed", DropState::Retargeting, blocked_at(0), "null"},
      {"cause outside Failed", DropState::Pasted, act_failed({Partly{"done", "not", true}}),
       "null"},
      {"block at point 1", DropState::Failed, blocked_at(0), nothing_sent},
      {"block at point 2", DropState::Failed, blocked_at(1), nothing_sent},
      {"block at point 3", DropState::Failed, blocked_at(2),
       R"({"blocked":{"lead":"The text is in that pane and Tarnwick did not press Enter.",)"
       R"("reason":"The pane changed.","remedy":"Pick it again."},)"
       R"("partial":false,"payloadRetained":false})"},
      {"partial, retained", DropState::Failed, act_failed({Partly{"pasted", "buffer kept", true}}),
       R"({"blocked":null,"partial":true,"payloadRetained":true})"},
      {"partial, not retained", DropState::Failed,
       act_failed({Partly{"pressed", "unknown", false}}),
       R"({"blocked":null,"partial":true,"payloadRetained":false})"},
      {"partial without a done text", DropState::Failed,
       act_failed({Partly{std::nullopt, "unknown", true}}), plain},
      {"unconfirmed", DropState::Failed, act_failed({InjectionOutcome::Unconfirmed{"maybe"}}),
       plain},
      {"failed act", DropState::Failed, act_failed({InjectionOutcome::Failed{"no"}}), plain},
      {"undispatched", DropState::Failed,
       FailureCause{FailureCause::Undispatched{TransportActKind::Enter, "queue full"}}, plain},
      {"misbound", DropState::Failed,
       FailureCause{FailureCause::Misbound{MisboundBinding::ActReport, std::nullopt}}, plain},
  };
  // Two cases share a name, so a failure message that quotes it needs the compared values to tell
  // them apart.
  for (const auto& c : cases) {
    EXPECT_EQ(to_compact_json(project(c.state, c.cause).to_json()["failure"]), c.failure) << c.name;
  }
}

// One drop that brings several rules together. The cause must vanish because the state is
// FocusDispatched, that state must show as "focusing", and the missing capture must stay in the
// bundle ahead of the available one.
TEST_F(ActiveDropTest, GoldenProjection) {
  bundle = bundle_of(
      {{"cap-a", ContextBundleAvailability::MissingFile}, ContextBundleItem::available("cap-b")});
  feedback = ContextInputFeedback{
      ContextInputSource::Clipboard,
      {ContextInputFeedbackItem{1, std::nullopt, {ContextInputOutcome::Accepted{"cap-b"}}}}};
  SessionEntry entry;
  entry.key = SessionKey{Transport::Tmux, "%1", 3};
  // 5,000,000,000 attempts do not fit in 32 bits, so the count must stop at 4294967295. A plain
  // narrowing cast would wrap to 705032704 instead.
  ActiveDrop drop = ActiveDrop::project(
      DropInFlight{DropState::FocusDispatched, 7, bundle, feedback, 5'000'000'000},
      numbered_candidates({entry}), blocked_at(2));
  std::string json = to_compact_json(drop.to_json());
  // The candidate's JSON is taken from its own to_json and spliced into the expected text, so this
  // test fixes where candidates go and leaves their form to the tests of DropCandidate.
  std::string candidates = to_compact_json(numbered_candidates({entry})[0].to_json());
  EXPECT_EQ(json,
            R"({"dropId":"drop-7","contextBundle":{"items":[)"
            R"({"captureId":"cap-a","availability":"missingFile"},)"
            R"({"captureId":"cap-b","availability":"available"}]},)"
            R"("inputFeedback":{"source":"clipboard","items":[{"ordinal":1,"displayLabel":null,)"
            R"("outcome":{"accepted":{"captureId":"cap-b"}}}]},)"
            R"("stage":"focusing","attempts":4294967295,"candidates":[)" +
                candidates + R"(],"failure":null,"confirmation":null,"uploadingTo":null})");
}

// Compares whole projections for the discarded case, which shows that confirming changes no other
// field either.
TEST_F(ActiveDropTest, AConfirmationAttachesOnlyWhileAwaitingIt) {
  auto confirmation =
      DropConfirmation::because(ConfirmationReason::Busy, "api (tmux)", "confirmation-4");

  ActiveDrop waiting = ActiveDrop::confirming(project(DropState::AwaitingConfirm), confirmation);
  EXPECT_EQ(waiting.confirmation, confirmation);

  // confirming receives a copy, so validated is still the untouched value to compare against.
  ActiveDrop validated = project(DropState::Validated1);
  EXPECT_EQ(ActiveDrop::confirming(validated, confirmation), validated);
  EXPECT_EQ(ActiveDrop::confirming(validated, confirmation).to_json()["confirmation"], nullptr);
}

// Two unavailable items come before two available ones, so the answer must be cap-3: neither the
// first item of the bundle nor the last available one.
TEST_F(ActiveDropTest, ThePrimaryCaptureIsTheFirstAvailableOne) {
  bundle = bundle_of({{"cap-1", ContextBundleAvailability::UnknownCapture},
                      {"cap-2", ContextBundleAvailability::ValidationFailed},
                      ContextBundleItem::available("cap-3"),
                      ContextBundleItem::available("cap-4")});
  EXPECT_EQ(ActiveDrop::primary_capture_id(project(DropState::Captured)), "cap-3");

  // A bundle may hold items and still have no primary capture, when none of them is available.
  bundle = bundle_of({{"cap-1", ContextBundleAvailability::MissingFile},
                      {"cap-2", ContextBundleAvailability::UnknownCapture}});
  EXPECT_EQ(ActiveDrop::primary_capture_id(project(DropState::Captured)), std::nullopt);
}

// Fixes the status and the full sentence for each reason listed, then the JSON of one
// confirmation. The sentences are user-visible text, so a change of wording must be made here too.
TEST(DropConfirmation, ReasonsGiveTheirStatusAndSentence) {
  // The name goes in as it is, markup and all.
  const std::string name = "<b>api</b> (tmux)";
  struct Case {
    ConfirmationReason reason;
    const char* status;
    // An owned string, unlike the status, because each sentence is put together from name.
    std::string sentence;
  };
  const Case cases[] = {
      {ConfirmationReason::Busy, "Busy",
       "When Tarnwick paused, the agent in " + name +
           " was busy, so anything sent then would have arrived in the middle of its work."},
      {ConfirmationReason::Unknown, "Unknown",
       "When Tarnwick paused, it could not tell what the agent in " + name + " was doing."},
      {ConfirmationReason::Unverified, "Unverified",
       "When Tarnwick paused, the pane in " + name +
           " had asked for bracketed paste and Tarnwick could not tell which program asked."},
      {ConfirmationReason::Preview, "Preview",
       "When Tarnwick paused, the text below was what it was ready to paste into the agent in " +
           name + "."},
      {ConfirmationReason::FirstUse, "First use",
       "When Tarnwick paused, it had not sent to the agent in " + name +
           " through this terminal before."},
      {ConfirmationReason::Combination, "Combination",
       "When Tarnwick paused for the agent in " + name +
           ", automatic sole-target selection and Attach & Send were both enabled."},
  };
  for (const auto& c : cases) {
    auto confirmation = DropConfirmation::because(c.reason, name, "confirmation-1");
    EXPECT_EQ(confirmation.status, c.status);
    EXPECT_EQ(confirmation.reason, c.sentence);
  }

  auto first_use =
      DropConfirmation::because(ConfirmationReason::FirstUse, "api (tmux)", "confirmation-9");
  // The raw strings need the delimiter j because the text itself contains a closing parenthesis
  // followed by a quote, after "api (tmux)", which would end a plain raw string early.
  EXPECT_EQ(to_compact_json(first_use.to_json()),
            R"j({"id":"confirmation-9","target":"api (tmux)","status":"First use",)j"
            R"j("reason":"When Tarnwick paused, it had not sent to the agent in api (tmux) )j"
            R"j(through this terminal before.",)j"
            R"j("keys":"Press ⌘Enter to send anyway, or Esc to cancel.",)j"
            R"j("preview":null,"firstUseNotice":null})j");
}

}  // namespace
}  // namespace tarnwick::core
