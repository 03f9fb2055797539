/*
 * Exercises publishing, the permission projection and the two free helpers. The fixture tests
 * write fields of the core state directly, run the step, then look at the working snapshot, the
 * cell or a counter. Since publish() compares with the cell and builds on the toasts already
 * showing, the order of steps inside a test is part of what it checks.
 */
#include <gtest/gtest.h>

#include <limits>

#include "core/actor/loop/core_state_fixture.hpp"

namespace tarnwick::core {
namespace {

using testing::CoreStateFixture;

struct PublishTest : ::testing::Test, CoreStateFixture {
  // Generation 9 is what the toast's actions are later expected to carry.
  void offer(std::string version) {
    state.update_policy.enabled = true;
    state.update_policy.generation = 9;
    state.update_policy.state = updater::Offer{std::move(version)};
  }
  // at() throws on an empty list, so a missing toast fails the test instead of reading out of
  // bounds.
  const Toast& visible() const { return state.snapshot.toasts.at(0); }
};

TEST_F(PublishTest, EveryPublishTakesTheNextRevisionEvenWithoutChange) {
  state.publish(cell);
  // A copy, so the next publish cannot change what is compared.
  const AppSnapshot first = *cell.read().value;
  state.publish(cell);
  AppSnapshot second = *cell.read().value;
  EXPECT_EQ(first.revision, 1u);
  EXPECT_EQ(second.revision, 2u);
  // With the revisions made equal, comparing the whole snapshots proves that nothing else
  // differed.
  second.revision = 1;
  EXPECT_EQ(second, first);
}

TEST_F(PublishTest, TheUpdateToastMakesWayForACaptureAndComesBackWithANewId) {
  offer("2.0.1");
  state.publish(cell);
  ASSERT_EQ(state.snapshot.toasts.size(), 1u);
  EXPECT_EQ(visible().message, "Tarnwick 2.0.1 is available.");
  EXPECT_EQ(visible().user_action, "Install when you are ready to restart Tarnwick.");
  EXPECT_EQ(visible().dwell, ToastDwell::Persistent);
  ASSERT_EQ(visible().actions.size(), 2u);
  EXPECT_EQ(visible().actions[0].kind.value,
            ToastActionKind{ToastActionKind::InstallUpdate{9}}.value);
  EXPECT_EQ(visible().actions[1].kind.value,
            ToastActionKind{ToastActionKind::LaterUpdate{9}}.value);
  EXPECT_EQ(state.toasts.visible_priority(), 2);
  const auto first_id = visible().id;

  // A running capture makes publish() busy, which clears the update toast but leaves the offer in
  // the policy, so it can return below.
  state.capture_active = true;
  state.publish(cell);
  EXPECT_TRUE(state.snapshot.toasts.empty());

  state.capture_active = false;
  state.publish(cell);
  ASSERT_EQ(state.snapshot.toasts.size(), 1u);
  // The toast is admitted anew rather than restored, so an id remembered from before the capture
  // does not match it.
  EXPECT_GT(visible().id, first_id);
}

TEST_F(PublishTest, AnotherToastIsLeftAloneAndTheOfferWaitsForAQuietPublish) {
  offer("2.0.1");
  ToastRequest failure{"Saving failed.", "Check the disk.", {}, false, 1, ToastOutcome::Failure};
  // Admitted before the first publish, so the list is not empty when the offer would want its
  // place.
  state.admit_toast(failure);
  state.capture_active = true;
  state.publish(cell);
  EXPECT_EQ(visible().message, "Saving failed.");
  state.capture_active = false;
  state.publish(cell);
  EXPECT_EQ(visible().message, "Saving failed.");
  // No publish() follows here: dismissing must itself lead to the publish that finds the list
  // empty and admits the offer.
  state.dismiss_toast(visible().id, cell);
  EXPECT_EQ(visible().message, "Tarnwick 2.0.1 is available.");
}

TEST_F(PublishTest, DismissingTheOfferToastWithdrawsTheOffer) {
  offer("2.0.1");
  state.publish(cell);
  EXPECT_TRUE(state.dismiss_toast(visible().id, cell));
  EXPECT_TRUE(std::holds_alternative<updater::Idle>(state.update_policy.state));
  // Were the policy still holding the offer, this idle publish with no toasts would show it again.
  state.publish(cell);
  EXPECT_TRUE(state.snapshot.toasts.empty());
}

TEST_F(PublishTest, ConsentWithdrawalsCountPublishedChangesAwayFromGranted) {
  auto [sink, queue] = telemetry_channel();
  state.telemetry = sink;
  struct Step {
    TelemetryConsent consent;
    // The running total expected after this step, not the number the step adds.
    std::uint64_t withdrawals;
  };
  // Only steps that leave Granted add one: Granted to Declined makes 1, Declined again keeps 1,
  // and Granted to Undecided makes 2.
  const Step steps[] = {
      {TelemetryConsent::Undecided, 0}, {TelemetryConsent::Declined, 0},
      {TelemetryConsent::Granted, 0},   {TelemetryConsent::Declined, 1},
      {TelemetryConsent::Declined, 1},  {TelemetryConsent::Granted, 1},
      {TelemetryConsent::Undecided, 2},
  };
  for (const auto& step : steps) {
    state.snapshot.settings.telemetry_consent = step.consent;
    state.publish(cell);
    EXPECT_EQ(sink.withdrawals.get(), step.withdrawals);
  }
  // Away and back within one handler, with no publish between, counts nothing.
  state.snapshot.settings.telemetry_consent = TelemetryConsent::Granted;
  // Puts Granted into the cell. The publish after the two changes then compares Granted with
  // Granted, so the total stays 2.
  state.publish(cell);
  state.snapshot.settings.telemetry_consent = TelemetryConsent::Declined;
  state.snapshot.settings.telemetry_consent = TelemetryConsent::Granted;
  state.publish(cell);
  EXPECT_EQ(sink.withdrawals.get(), 2u);
}

TEST_F(PublishTest, AForcedOffTerminalLosesItsPromptAndExplanation) {
  // Opens a prompt first, so that the projection has something to take away.
  auto gate = state.permission_domain.gate(PermissionRequirement::Iterm2Automation);
  ASSERT_TRUE(gate.changed);  // the in-app consent prompt opened
  ASSERT_TRUE(state.permission_domain.entries.get(PermissionRequirement::Iterm2Automation).prompt);
  state.snapshot.settings.iterm2_activation = TransportActivation::ForcedOff;
  // Nothing is published here, so the result is read from the working snapshot and not from the
  // cell.
  state.project_permissions();
  const auto& entry = state.snapshot.permissions.get(PermissionRequirement::Iterm2Automation);
  // The declined state comes from answering the open prompt with false.
  EXPECT_EQ(entry.state, PermissionState::UserDeclined);
  EXPECT_FALSE(entry.prompt.has_value());
  EXPECT_FALSE(entry.reason.has_value());
}

TEST(EarliestDeadline, PicksTheEarlierAndTheFirstOnATie) {
  using support::MonotonicInstant;
  const MonotonicInstant a{std::chrono::seconds(5)};
  const MonotonicInstant b{std::chrono::seconds(7)};
  // Both argument orders are tried, so an answer that merely returned the first or second argument
  // would fail.
  EXPECT_EQ(earliest_deadline(a, b), a);
  EXPECT_EQ(earliest_deadline(b, a), a);
  // A missing deadline must not count as the earliest.
  EXPECT_EQ(earliest_deadline(std::nullopt, b), b);
  EXPECT_EQ(earliest_deadline(a, std::nullopt), a);
  EXPECT_EQ(earliest_deadline(std::nullopt, std::nullopt), std::nullopt);
}

TEST(VisibleSignature, DiffersWhenAnAuxiliaryTransportChanges) {
  SessionEntry row;
  row.key = SessionKey{Transport::Tmux, "%1", 2};
  auto before = visible_signature({row});
  // The title is not part of the signature, so renaming must leave it equal; the auxiliary
  // transport set below must not.
  row.title = "renamed";
  EXPECT_EQ(visible_signature({row}), before);
  row.auxiliary_transports = {Transport::Ghostty};
  EXPECT_NE(visible_signature({row}), before);
}

using PublishDeathTest = PublishTest;

TEST_F(PublishDeathTest, TheLastRevisionStopsTheProgram) {
  state.snapshot.revision = std::numeric_limits<std::uint64_t>::max();
  // EXPECT_DEATH runs the publish in a child process and matches its error output against a
  // regular expression, which is why the parentheses are escaped.
  EXPECT_DEATH(state.publish(cell),
               "revision overflow: the revision namespace is strictly monotonic \\(AD-4\\)");
}

}  // namespace
}  // namespace tarnwick::core
