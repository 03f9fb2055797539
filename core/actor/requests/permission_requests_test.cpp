/*
 * The tests call the permission requests on a core state and play the adapter by hand:
 * FakePermissionLane takes requests from the same queue the port sends to and builds reports from
 * them. Taking a request does not answer it, so the domain goes on treating it as outstanding
 * until its report is applied. Several tests depend on that difference, and on prompt numbers
 * being handed out from zero in the order of the gates.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/actor/loop/core_state_fixture.hpp"

namespace tarnwick::core {
namespace {

using testing::CoreStateFixture;
using Req = PermissionRequirement;

// Stands in for the platform permissions adapter: one report per request taken from the
// permission queue, Failed when the probe cannot run (no answer configured).
struct FakePermissionLane {
  std::shared_ptr<PermissionQueue> queue;
  std::function<std::optional<PermissionObservation>(const PermissionRequest&)> probe;

  // Empties the queue, so a second call returns only what was sent since the first.
  std::vector<PermissionRequest> take() {
    std::vector<PermissionRequest> taken;
    while (auto request = queue->try_receive()) taken.push_back(*request);
    return taken;
  }
  // Token and sequence are copied from the request, which lets the domain match the report to what
  // it has outstanding.
  PermissionReport answer(const PermissionRequest& request) const {
    const auto seen = probe ? probe(request) : std::nullopt;
    return PermissionReport{request.token, request.sequence, request.requirement, request.kind,
                            seen.value_or(PermissionObservation::Failed)};
  }
};

struct PermissionRequestsTest : ::testing::Test, CoreStateFixture {
  // Shares the fixture's queue. The base class is constructed before this member, so the ports
  // already exist here.
  FakePermissionLane lane{ports.permission, {}};

  // The member pointer lets one helper switch off whichever terminal a test names.
  void set_off(TransportActivation Settings::*field) {
    state.snapshot.settings.*field = TransportActivation::ForcedOff;
  }
  // Reads the published cell and not the working snapshot, so a prompt that was opened but not
  // published is not found.
  std::optional<std::string> prompt_of(Req requirement) const {
    const auto& prompt = cell.read().value->permissions.get(requirement).prompt;
    return prompt ? std::optional(prompt->id) : std::nullopt;
  }
};

TEST_F(PermissionRequestsTest, AForcedOffTerminalIsRefusedWithNothingSentOrPublished) {
  set_off(&Settings::ghostty_activation);
  const auto result = state.gate_permission(Req::GhosttyPostEvent, &cell);
  // The refusal carries the state of the untouched entry, here still undecided.
  EXPECT_EQ(result, PermissionGateResult(permission_gate::Refused{PermissionState::NotDetermined}));
  EXPECT_TRUE(lane.take().empty());
  EXPECT_EQ(published_revision(), 0u);
}

TEST_F(PermissionRequestsTest, AFirstGateOpensPromptZeroOnceAndInspectsWithoutDuplicates) {
  EXPECT_EQ(state.gate_permission(Req::TerminalAutomation, &cell),
            PermissionGateResult(permission_gate::AwaitingConsent{}));
  EXPECT_EQ(published_revision(), 1u);
  EXPECT_EQ(prompt_of(Req::TerminalAutomation), "permission-prompt-0");
  auto sent = lane.take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].kind, PermissionRequestKind::Inspect);

  EXPECT_EQ(state.gate_permission(Req::TerminalAutomation, &cell),
            PermissionGateResult(permission_gate::AwaitingConsent{}));
  EXPECT_EQ(published_revision(), 1u);
  // The queue was drained above, yet nothing new arrives: the first inspection is unanswered, and
  // the domain does not send it twice.
  EXPECT_TRUE(lane.take().empty());
}

TEST_F(PermissionRequestsTest, AGrantedGateGivesATicketAndStillInspects) {
  state.permission_domain.entries.get(Req::Iterm2Automation).state = PermissionState::Granted;
  const auto result = state.gate_permission(Req::Iterm2Automation, &cell);
  EXPECT_TRUE(std::holds_alternative<permission_gate::Ticket>(result));
  EXPECT_EQ(lane.take().size(), 1u);
  // The gate changed nothing in the domain, so there was nothing to publish.
  EXPECT_EQ(published_revision(), 0u);
}

TEST_F(PermissionRequestsTest, AllowWithAFullQueueLeavesTheEntryUndecidedAndPublishesTwice) {
  state.gate_permission(Req::TerminalAutomation, &cell);
  lane.take();
  // Fills the queue to its capacity with unrelated requests, so the request that follows the
  // consent finds no room.
  for (std::size_t i = 0; i < PermissionPort::kQueueCapacity; ++i) {
    ports.permission->try_send(
        PermissionRequest{99, 1, Req::GhosttyPostEvent, PermissionRequestKind::Inspect});
  }
  const auto before = published_revision();
  EXPECT_EQ(state.answer_permission_prompt("permission-prompt-0", true, cell),
            PermissionConsentResult::Full);
  // The first publish shows the accepted answer, the second the entry after the failed dispatch.
  EXPECT_EQ(published_revision(), before + 2);
  const auto& entry = cell.read().value->permissions.get(Req::TerminalAutomation);
  EXPECT_EQ(entry.state, PermissionState::NotDetermined);
  EXPECT_EQ(entry.reason, "The permission service is unavailable. Try again later.");
}

TEST_F(PermissionRequestsTest, PromptAnswersAreRequestedDeclinedOrUnknown) {
  state.gate_permission(Req::TerminalAutomation, &cell);
  state.gate_permission(Req::Iterm2Automation, &cell);
  lane.take();
  // An id that was never handed out is reported as unknown and leaves the two open prompts
  // answerable.
  EXPECT_EQ(state.answer_permission_prompt("permission-prompt-9", true, cell),
            PermissionConsentResult::UnknownPrompt);
  EXPECT_EQ(state.answer_permission_prompt("permission-prompt-0", true, cell),
            PermissionConsentResult::Requested);
  const auto sent = lane.take();
  // The gate's inspection of this requirement is still unanswered, but it does not hold back the
  // request itself.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].kind, PermissionRequestKind::Request);

  // An Allow for a terminal switched off meanwhile counts as a decline.
  set_off(&Settings::iterm2_activation);
  EXPECT_EQ(state.answer_permission_prompt("permission-prompt-1", true, cell),
            PermissionConsentResult::Declined);
  EXPECT_TRUE(lane.take().empty());
}

TEST_F(PermissionRequestsTest, ReInspectionCountsWhatWasSentAndWhatWasPending) {
  // The counts stand for sent, already pending, full and closed. None of the five inspections is
  // answered, so the second round finds all five pending.
  EXPECT_EQ(state.refresh_permissions(), (PermissionRefreshResult{5, 0, 0, 0}));
  EXPECT_EQ(state.refresh_permissions(), (PermissionRefreshResult{0, 5, 0, 0}));
  EXPECT_EQ(published_revision(), 0u);
  lane.take();
  // Closing the queue does not show up as closed in the counts, because pending inspections are
  // recognised before the port is tried.
  ports.permission->close();
  // The five inspections are still outstanding in the domain.
  EXPECT_EQ(state.refresh_permissions(), (PermissionRefreshResult{0, 5, 0, 0}));
}

TEST_F(PermissionRequestsTest, AReportFinishingARequestSendsTheQueuedInspection) {
  state.gate_permission(Req::TerminalAutomation, &cell);
  lane.take();  // the gate's inspection: left unanswered
  state.answer_permission_prompt("permission-prompt-0", true, cell);
  const PermissionRequest request = lane.take().at(0);
  state.gate_permission(Req::TerminalAutomation, &cell);  // queued behind the request
  EXPECT_TRUE(lane.take().empty());

  lane.probe = [](const PermissionRequest&) { return PermissionObservation::PromptShown; };
  // The report finishes the request, and the inspection held back behind it goes out in the same
  // call.
  state.apply_permission_report(lane.answer(request), cell);
  const auto sent = lane.take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].kind, PermissionRequestKind::Inspect);

  // A report that answers nothing outstanding is ignored and publishes nothing.
  const auto before = published_revision();
  // The same report a second time: its request is no longer outstanding.
  EXPECT_EQ(state.apply_permission_report(lane.answer(request), cell),
            PermissionReportApply::Ignored);
  EXPECT_EQ(published_revision(), before);
}

TEST_F(PermissionRequestsTest, FocusOnAnUnhostedTmuxSessionOpensThePromptsInTerminalOrder) {
  // Only tmux sessions are briefed, so this call returns before any gate and uses up no prompt
  // number.
  EXPECT_FALSE(state.brief_unhosted_focus(SessionKey{Transport::Iterm2, "w0t0p0", 1}));
  EXPECT_TRUE(state.brief_unhosted_focus(SessionKey{Transport::Tmux, "%1", 1}));
  state.project_permissions();
  const auto& permissions = state.snapshot.permissions;
  EXPECT_EQ(permissions.get(Req::TerminalAutomation).prompt->id, "permission-prompt-0");
  EXPECT_EQ(permissions.get(Req::Iterm2Automation).prompt->id, "permission-prompt-1");
  EXPECT_EQ(permissions.get(Req::GhosttyAutomation).prompt->id, "permission-prompt-2");
  // One inspection for each of the three automation requirements; the other two Ghostty
  // requirements are not asked for here.
  EXPECT_EQ(lane.take().size(), 3u);
  // The briefing gates with a null cell, so the prompts are in the snapshot but no revision was
  // published.
  EXPECT_EQ(published_revision(), 0u);
  EXPECT_FALSE(state.brief_unhosted_focus(SessionKey{Transport::Tmux, "%1", 1}));
}

}  // namespace
}  // namespace tarnwick::core
