/*
 * Drives the permission state machine through gates, prompt answers, dispatches and reports,
 * checking both the returned values and the entries left behind. The fixture sends through a real
 * queue and the tests stand in for the adapter: they drain the queue, build a report from the
 * request they find, and hand it back to the domain. Tests of a whole flow share the fixture's
 * domain, while the table tests build a fresh one per row and write the starting state directly.
 * The reason texts are compared word for word, so changing a message means changing it here too.
 */
#include "core/model/permissions/permission_domain.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

namespace tarnwick::core {
namespace {

using Kind = PermissionRequestKind;
using Obs = PermissionObservation;
using Req = PermissionRequirement;
using State = PermissionState;

// Serves both as an exhausted counter and as a token or sequence that no request in these tests
// carries.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// A domain wired to a real permission queue, with the adapter's side played by the test.
class PermissionDomainTest : public ::testing::Test {
 protected:
  // Shared with the port so that a test can read what was sent, or close the queue under the
  // domain.
  std::shared_ptr<PermissionQueue> queue =
      std::make_shared<PermissionQueue>(PermissionPort::kQueueCapacity);
  // Must stay declared after queue, because members are initialised in declaration order and this
  // one is built from it.
  PermissionPort port{queue};
  PermissionDomain domain;

  // Returns a live reference, so each call shows the domain's current state. Tests that compare
  // before and after take a copy instead.
  PermissionEntry& entry(Req requirement) { return domain.entries.get(requirement); }

  // Everything the adapter has been sent since the last call.
  std::vector<PermissionRequest> received() {
    std::vector<PermissionRequest> requests;
    while (auto request = queue->try_receive()) requests.push_back(*request);
    return requests;
  }

  // Drains the queue, so requests left over from an earlier step are counted too and make it fail.
  PermissionRequest only_received() {
    std::vector<PermissionRequest> requests = received();
    if (requests.size() != 1) {
      ADD_FAILURE() << requests.size() << " requests were sent, expected one";
      // A value has to be returned here, which rules out ASSERT. The numbers match nothing
      // outstanding, so a report built from this is ignored rather than mistaken for a real
      // answer.
      return PermissionRequest{kMax, kMax, Req::Iterm2Automation, Kind::Inspect};
    }
    return requests.front();
  }

  // Echoes the request's identity unchanged, which is what lets apply_report accept it; only the
  // observation is the test's choice.
  static PermissionReport answer(const PermissionRequest& request, Obs observation) {
    return {request.token, request.sequence, request.requirement, request.kind, observation};
  }

  // The whole consent path: gate, Allow, Request, macOS grants.
  void grant(Req requirement) {
    // Needs an entry whose state makes the gate open a prompt, since the next line dereferences
    // that prompt. It also expects an empty queue, because exactly one request is read back.
    domain.gate(requirement);
    auto answer_result = domain.answer_prompt(entry(requirement).prompt->id, true);
    // A failing ASSERT leaves only this helper, not the calling test, so later failures in that
    // test may merely follow from this one.
    ASSERT_EQ(answer_result.outcome, PermissionPromptOutcome::DispatchRequest);
    ASSERT_EQ(domain.dispatch(port, requirement, Kind::Request), PermissionDispatch::Sent);
    ASSERT_EQ(domain.apply_report(answer(only_received(), Obs::Granted)),
              PermissionReportApply::Changed);
    ASSERT_EQ(entry(requirement).state, State::Granted);
  }

  // Expects the requirement to be granted already. Each call also invalidates the ticket minted
  // before it for the same requirement.
  PermissionTicket mint(Req requirement) {
    PermissionGate gate = domain.gate(requirement);
    EXPECT_FALSE(gate.changed);
    auto* ticket = std::get_if<permission_gate::Ticket>(&gate.result);
    if (ticket == nullptr) {
      ADD_FAILURE() << "no ticket minted";
      return PermissionTicket{kMax, kMax, requirement};
    }
    return ticket->ticket;
  }
};

// Prompt numbers come from one counter for all requirements: the first gate takes 0, the repeated
// gate takes none, and the gate for another requirement takes 1.
TEST_F(PermissionDomainTest, GateOpensOnePromptPerRequirementNumberedFromZero) {
  PermissionGate first = domain.gate(Req::TerminalAutomation);
  EXPECT_TRUE(first.changed);
  EXPECT_EQ(first.result, PermissionGateResult(permission_gate::AwaitingConsent{}));
  EXPECT_EQ(entry(Req::TerminalAutomation).state, State::AwaitingConsent);
  EXPECT_EQ(entry(Req::TerminalAutomation).reason,
            "Tarnwick will ask macOS only after you choose Allow here.");
  EXPECT_EQ(entry(Req::TerminalAutomation).prompt, PermissionPrompt{"permission-prompt-0"});

  const Permissions before = domain.projection();
  PermissionGate again = domain.gate(Req::TerminalAutomation);
  EXPECT_FALSE(again.changed);
  EXPECT_EQ(again.result, PermissionGateResult(permission_gate::AwaitingConsent{}));
  // Comparing all the entries shows that the second gate left the prompt id and reason untouched
  // as well as the state.
  EXPECT_EQ(domain.projection(), before);

  EXPECT_TRUE(domain.gate(Req::Iterm2Automation).changed);
  EXPECT_EQ(entry(Req::Iterm2Automation).prompt, PermissionPrompt{"permission-prompt-1"});
  EXPECT_TRUE(received().empty()) << "a gate alone sends nothing";
}

// Covers the states that open a prompt and those that only report back. AwaitingConsent and
// Granted are left to the tests around it, as they need an open prompt or a ticket.
TEST_F(PermissionDomainTest, GateByState) {
  struct Case {
    State state;
    PermissionGateResult result;
    bool opens_prompt;
  };
  const Case cases[] = {
      {State::NotDetermined, permission_gate::AwaitingConsent{}, true},
      {State::UserDeclined, permission_gate::AwaitingConsent{}, true},
      {State::TargetUnavailable, permission_gate::AwaitingConsent{}, true},
      {State::Requesting, permission_gate::Requesting{}, false},
      {State::Denied, permission_gate::Refused{State::Denied}, false},
      {State::Revoked, permission_gate::Refused{State::Revoked}, false},
  };
  for (const Case& c : cases) {
    // A new domain for each row restarts the prompt counter, so each opened prompt is number 0
    // whatever the order of the rows.
    PermissionDomain fresh;
    fresh.entries.get(Req::GhosttyAccessibility).state = c.state;
    // A marker text: if a gate that should change nothing rewrote the reason, the comparison with
    // before would show it.
    fresh.entries.get(Req::GhosttyAccessibility).reason = "before";
    const PermissionEntry before = fresh.entries.get(Req::GhosttyAccessibility);
    PermissionGate gate = fresh.gate(Req::GhosttyAccessibility);
    EXPECT_EQ(gate.result, c.result) << json_name(c.state);
    EXPECT_EQ(gate.changed, c.opens_prompt) << json_name(c.state);
    const PermissionEntry& after = fresh.entries.get(Req::GhosttyAccessibility);
    if (c.opens_prompt) {
      EXPECT_EQ(after.state, State::AwaitingConsent) << json_name(c.state);
      EXPECT_EQ(after.prompt, PermissionPrompt{"permission-prompt-0"}) << json_name(c.state);
    } else {
      EXPECT_EQ(after, before) << json_name(c.state);
    }
    // Checked in every row, because only a Granted entry may register a ticket.
    EXPECT_TRUE(fresh.tickets.empty());
  }
}

// Two prompts are open at once, 0 for GhosttyAutomation and 1 for GhosttyPostEvent, so each answer
// must find its own entry by id and leave the other alone.
TEST_F(PermissionDomainTest, ConsentPromptAnswers) {
  domain.gate(Req::GhosttyAutomation);
  domain.gate(Req::GhosttyPostEvent);

  const Permissions before = domain.projection();
  // Number 7 was not issued. Even with Allow, an unknown id must change no entry and name no
  // requirement.
  PermissionPromptAnswer unknown = domain.answer_prompt("permission-prompt-7", true);
  EXPECT_EQ(unknown.outcome, PermissionPromptOutcome::UnknownPrompt);
  EXPECT_EQ(unknown.requirement, std::nullopt);
  EXPECT_EQ(domain.projection(), before);

  EXPECT_EQ(domain.prompt_requirement("permission-prompt-1"), Req::GhosttyPostEvent);
  PermissionPromptAnswer allowed = domain.answer_prompt("permission-prompt-0", true);
  EXPECT_EQ(allowed.outcome, PermissionPromptOutcome::DispatchRequest);
  EXPECT_EQ(allowed.requirement, Req::GhosttyAutomation);
  EXPECT_EQ(entry(Req::GhosttyAutomation).state, State::Requesting);
  EXPECT_EQ(entry(Req::GhosttyAutomation).reason, "Waiting for the macOS permission result.");
  EXPECT_EQ(entry(Req::GhosttyAutomation).prompt, std::nullopt);
  // The first answer removed the prompt from its entry, so a repeated Allow must not ask for a
  // second dispatch.
  EXPECT_EQ(domain.answer_prompt("permission-prompt-0", true).outcome,
            PermissionPromptOutcome::UnknownPrompt);

  PermissionPromptAnswer declined = domain.answer_prompt("permission-prompt-1", false);
  EXPECT_EQ(declined.outcome, PermissionPromptOutcome::Declined);
  EXPECT_EQ(declined.requirement, Req::GhosttyPostEvent);
  EXPECT_EQ(entry(Req::GhosttyPostEvent).state, State::UserDeclined);
  EXPECT_EQ(entry(Req::GhosttyPostEvent).reason, std::nullopt);
  EXPECT_EQ(entry(Req::GhosttyPostEvent).prompt, std::nullopt);
  EXPECT_TRUE(received().empty()) << "answering sends nothing by itself";
}

// Both tickets carry the same observed sequence, so the sequence cannot tell them apart. The first
// is refused because minting the second removed id 0 from the registered tickets.
TEST_F(PermissionDomainTest, TicketsAreOneUseAndOnlyTheNewestCounts) {
  grant(Req::Iterm2Automation);
  // Read from the entry rather than written out; here it is 1, the sequence of the Request that
  // was granted.
  const std::uint64_t observed = entry(Req::Iterm2Automation).observed_sequence;
  PermissionTicket first = mint(Req::Iterm2Automation);
  PermissionTicket second = mint(Req::Iterm2Automation);
  EXPECT_EQ(first, (PermissionTicket{0, observed, Req::Iterm2Automation}));
  EXPECT_EQ(second, (PermissionTicket{1, observed, Req::Iterm2Automation}));

  EXPECT_FALSE(domain.consume_ticket(first, Req::Iterm2Automation)) << "replaced by a newer one";
  EXPECT_TRUE(domain.consume_ticket(second, Req::Iterm2Automation));
  EXPECT_FALSE(domain.consume_ticket(second, Req::Iterm2Automation)) << "already redeemed";
}

TEST_F(PermissionDomainTest, AMismatchedRedemptionBurnsTheTicket) {
  grant(Req::Iterm2Automation);
  // The second requirement is granted too, so the refusals below come from the mismatch and not
  // from an entry that lacks permission.
  grant(Req::TerminalAutomation);

  PermissionTicket ticket = mint(Req::Iterm2Automation);
  EXPECT_FALSE(domain.consume_ticket(ticket, Req::TerminalAutomation));
  // Now the requirement is right, but the failed attempt above has already erased the id.
  EXPECT_FALSE(domain.consume_ticket(ticket, Req::Iterm2Automation));

  PermissionTicket forged = mint(Req::Iterm2Automation);
  // The id is still registered, so the lookup succeeds and erases the ticket before the altered
  // sequence is compared. Putting the sequence back afterwards does not help.
  forged.sequence += 1;
  EXPECT_FALSE(domain.consume_ticket(forged, Req::Iterm2Automation));
  forged.sequence -= 1;
  EXPECT_FALSE(domain.consume_ticket(forged, Req::Iterm2Automation));

  PermissionTicket relabelled = mint(Req::Iterm2Automation);
  // Both requirements were granted at their own sequence 1, and the altered ticket agrees with the
  // requirement being asked for. Only the comparison with the registered requirement can refuse
  // it.
  relabelled.requirement = Req::TerminalAutomation;
  EXPECT_FALSE(domain.consume_ticket(relabelled, Req::TerminalAutomation));
}

// Follows one entry through sequences 1 to 4: granted at 1, confirmed at 2, revoked at 3 and
// granted again at 4. The observed sequence goes 1, 1, 3, 4, since the confirmation does not
// advance it.
TEST_F(PermissionDomainTest, TicketsAreBoundToTheObservedSequence) {
  grant(Req::GhosttyAccessibility);

  // A report that confirms the grant changes nothing: the ticket stays good.
  PermissionTicket kept = mint(Req::GhosttyAccessibility);
  domain.dispatch(port, Req::GhosttyAccessibility, Kind::Inspect);
  EXPECT_EQ(domain.apply_report(answer(only_received(), Obs::Granted)),
            PermissionReportApply::Unchanged);
  // The ticket was minted at sequence 1 and the entry still stands at 1, although inspection 2 has
  // been answered.
  EXPECT_TRUE(domain.consume_ticket(kept, Req::GhosttyAccessibility));

  // A ticket minted before the entry changed stays dead after it is granted again.
  PermissionTicket stale = mint(Req::GhosttyAccessibility);
  domain.dispatch(port, Req::GhosttyAccessibility, Kind::Inspect);
  EXPECT_EQ(domain.apply_report(answer(only_received(), Obs::NotGranted)),
            PermissionReportApply::Changed);
  EXPECT_EQ(entry(Req::GhosttyAccessibility).state, State::Revoked);
  // Revocation removes the registered tickets at once, without waiting for someone to try one.
  EXPECT_TRUE(domain.tickets.empty());
  domain.dispatch(port, Req::GhosttyAccessibility, Kind::Inspect);
  EXPECT_EQ(domain.apply_report(answer(only_received(), Obs::Granted)),
            PermissionReportApply::Changed);
  // Refused because its id is gone. It would not match in any case: it carries sequence 1 and the
  // entry is now at 4.
  EXPECT_FALSE(domain.consume_ticket(stale, Req::GhosttyAccessibility));
  EXPECT_TRUE(domain.consume_ticket(mint(Req::GhosttyAccessibility), Req::GhosttyAccessibility));
}

// Separates the two counters. The token runs across requirements while each sequence starts at 1
// for its own, so two requirements can both have sequence 1 but not the same token.
TEST_F(PermissionDomainTest, TokensAreSharedAndSequencesPerRequirement) {
  EXPECT_EQ(domain.dispatch(port, Req::TerminalAutomation, Kind::Inspect),
            PermissionDispatch::Sent);
  EXPECT_EQ(domain.dispatch(port, Req::TerminalAutomation, Kind::Inspect),
            PermissionDispatch::AlreadyPending);
  EXPECT_EQ(domain.dispatch(port, Req::GhosttyAutomation, Kind::Inspect), PermissionDispatch::Sent);
  std::vector<PermissionRequest> first = received();
  // The AlreadyPending dispatch in between sent nothing and used no number, so the tokens are 0
  // and 1 without a gap.
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0], (PermissionRequest{0, 1, Req::TerminalAutomation, Kind::Inspect}));
  EXPECT_EQ(first[1], (PermissionRequest{1, 1, Req::GhosttyAutomation, Kind::Inspect}));

  // Reporting frees the requirement's slot, whatever the observation says, so that a second
  // inspection can go out.
  domain.apply_report(answer(first[0], Obs::ConsentRequired));
  EXPECT_EQ(domain.dispatch(port, Req::TerminalAutomation, Kind::Inspect),
            PermissionDispatch::Sent);
  EXPECT_EQ(only_received(), (PermissionRequest{2, 2, Req::TerminalAutomation, Kind::Inspect}));
}

// An Inspect occupies the slot as token 0, sequence 1. The Request must not wait for it: it goes
// out as token 1, sequence 2 and takes over the slot.
TEST_F(PermissionDomainTest, ARequestOvertakesAnOutstandingInspection) {
  domain.gate(Req::Iterm2Automation);
  domain.answer_prompt("permission-prompt-0", true);
  // The inspection a gate triggers is still out when the user allows.
  ASSERT_EQ(domain.dispatch(port, Req::Iterm2Automation, Kind::Inspect), PermissionDispatch::Sent);
  PermissionRequest inspection = only_received();

  EXPECT_EQ(domain.dispatch(port, Req::Iterm2Automation, Kind::Request), PermissionDispatch::Sent);
  PermissionRequest request = only_received();
  EXPECT_EQ(request, (PermissionRequest{1, 2, Req::Iterm2Automation, Kind::Request}));

  // If this late answer counted, ConsentRequired would move the entry from Requesting to
  // NotDetermined while macOS was still handling the Request.
  EXPECT_EQ(domain.apply_report(answer(inspection, Obs::ConsentRequired)),
            PermissionReportApply::Ignored);
  EXPECT_EQ(entry(Req::Iterm2Automation).state, State::Requesting);
  EXPECT_EQ(domain.apply_report(answer(request, Obs::Granted)), PermissionReportApply::Changed);
  EXPECT_EQ(entry(Req::Iterm2Automation).state, State::Granted);
}

// The opposite order: a Request is out and an Inspect arrives. It is not sent but remembered, and
// can be taken up once the Request has been reported on.
TEST_F(PermissionDomainTest, AnInspectionWaitsBehindAnOutstandingRequest) {
  // No gate or consent comes first, as dispatch does not look at the entry's state; asking for
  // consent beforehand is the caller's part.
  ASSERT_EQ(domain.dispatch(port, Req::GhosttyPostEvent, Kind::Request), PermissionDispatch::Sent);
  PermissionRequest request = only_received();

  EXPECT_EQ(domain.dispatch(port, Req::GhosttyPostEvent, Kind::Inspect),
            PermissionDispatch::AlreadyPending);
  // A second Request is simply dropped: only an Inspect sets the queued flag.
  EXPECT_EQ(domain.dispatch(port, Req::GhosttyPostEvent, Kind::Request),
            PermissionDispatch::AlreadyPending);
  EXPECT_TRUE(received().empty());
  // The flag is kept per requirement, so asking about another one finds nothing and does not clear
  // this one.
  EXPECT_FALSE(domain.take_queued_inspection(Req::GhosttyAccessibility));

  EXPECT_NE(domain.apply_report(answer(request, Obs::PromptShown)), PermissionReportApply::Ignored);
  // Taken after the report, as a caller should do it: the slot is free by then, so the Inspect
  // below is Sent rather than queued again.
  EXPECT_TRUE(domain.take_queued_inspection(Req::GhosttyPostEvent));
  EXPECT_FALSE(domain.take_queued_inspection(Req::GhosttyPostEvent));
  EXPECT_EQ(domain.dispatch(port, Req::GhosttyPostEvent, Kind::Inspect), PermissionDispatch::Sent);
}

TEST_F(PermissionDomainTest, AFullOrClosedQueueRecordsNothing) {
  auto full_queue = std::make_shared<PermissionQueue>(1);
  // A dummy request fills the single place, so the next send finds the queue full.
  ASSERT_EQ(full_queue->try_send(PermissionRequest{}), support::TrySend::Sent);
  PermissionPort full_port(full_queue);

  EXPECT_EQ(domain.dispatch(full_port, Req::TerminalAutomation, Kind::Request),
            PermissionDispatch::Full);
  // Nothing is outstanding: an answer to what could not be sent is ignored.
  EXPECT_EQ(domain.apply_report({0, 1, Req::TerminalAutomation, Kind::Request, Obs::Granted}),
            PermissionReportApply::Ignored);

  // The failed attempt consumed nothing, so the first request that gets through still has token 0
  // and sequence 1.
  EXPECT_EQ(domain.dispatch(port, Req::TerminalAutomation, Kind::Request),
            PermissionDispatch::Sent);
  EXPECT_EQ(only_received(), (PermissionRequest{0, 1, Req::TerminalAutomation, Kind::Request}));

  queue->close();
  EXPECT_EQ(domain.dispatch(port, Req::Iterm2Automation, Kind::Inspect),
            PermissionDispatch::Closed);
  // Still 1 from the one successful send above; the closed queue moved neither counter and left
  // the slot empty.
  EXPECT_EQ(domain.next_request_token, 1u);
  EXPECT_EQ(domain.sequences[ordinal(Req::Iterm2Automation)], 0u);
  EXPECT_FALSE(domain.outstanding[ordinal(Req::Iterm2Automation)]);
}

// A Request that could not be queued must not cost the outstanding inspection its answer.
TEST_F(PermissionDomainTest, ARequestThatFoundTheQueueFullKeepsTheInspectionAlive) {
  ASSERT_EQ(domain.dispatch(port, Req::GhosttyAutomation, Kind::Inspect), PermissionDispatch::Sent);
  PermissionRequest inspection = only_received();

  auto full_queue = std::make_shared<PermissionQueue>(1);
  ASSERT_EQ(full_queue->try_send(PermissionRequest{}), support::TrySend::Sent);
  // This Request would have been sequence 2 and would have replaced the inspection, but a slot
  // changes hands only after a successful send.
  EXPECT_EQ(domain.dispatch(PermissionPort(full_queue), Req::GhosttyAutomation, Kind::Request),
            PermissionDispatch::Full);

  EXPECT_EQ(domain.apply_report(answer(inspection, Obs::Granted)), PermissionReportApply::Changed);
  EXPECT_EQ(entry(Req::GhosttyAutomation).state, State::Granted);
  EXPECT_EQ(entry(Req::GhosttyAutomation).observed_sequence, 1u);
}

// Each row alters one field of an otherwise correct report, so every comparison in apply_report is
// tested by itself.
TEST_F(PermissionDomainTest, OnlyTheExactOutstandingRequestIsAnswered) {
  ASSERT_EQ(domain.dispatch(port, Req::TerminalAutomation, Kind::Inspect),
            PermissionDispatch::Sent);
  // The first dispatch of a new domain, so this carries token 0 and sequence 1; the altered values
  // below are chosen to differ from those.
  const PermissionReport right = answer(only_received(), Obs::Granted);

  struct Case {
    const char* what;
    PermissionReport report;
  };
  // Works on a copy of the right report, so the changes of one row do not leak into the next.
  auto with = [&](auto change) {
    PermissionReport report = right;
    change(report);
    return report;
  };
  const Case cases[] = {
      {"other token", with([](PermissionReport& r) { r.token = 1; })},
      {"other sequence", with([](PermissionReport& r) { r.sequence = 2; })},
      {"other kind", with([](PermissionReport& r) { r.kind = Kind::Request; })},
      {"other requirement",
       with([](PermissionReport& r) { r.requirement = Req::GhosttyAutomation; })},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(domain.apply_report(c.report), PermissionReportApply::Ignored) << c.what;
    EXPECT_EQ(entry(Req::TerminalAutomation), PermissionEntry::initial(Req::TerminalAutomation))
        << c.what;
    // An ignored report must not free the slot, or the right answer that follows would be ignored
    // as well.
    EXPECT_TRUE(domain.outstanding[ordinal(Req::TerminalAutomation)]) << c.what;
  }
  // Sent last on purpose: it shows that none of the wrong reports used up the outstanding request.
  EXPECT_EQ(domain.apply_report(right), PermissionReportApply::Changed);
  EXPECT_EQ(domain.apply_report(right), PermissionReportApply::Ignored) << "a duplicate";
  EXPECT_EQ(entry(Req::TerminalAutomation).observed_sequence, 1u);
}

// The starting entry has an open prompt, which apply_report clears before it looks at the
// observation. Equality with before therefore shows that the prompt was put back too.
TEST_F(PermissionDomainTest, AFailedInspectionPutsTheEntryBackExactly) {
  domain.gate(Req::TerminalAutomation);
  const PermissionEntry before = entry(Req::TerminalAutomation);
  ASSERT_TRUE(before.prompt);
  domain.dispatch(port, Req::TerminalAutomation, Kind::Inspect);
  EXPECT_EQ(domain.apply_report(answer(only_received(), Obs::Failed)),
            PermissionReportApply::Unchanged);
  EXPECT_EQ(entry(Req::TerminalAutomation), before);
  // Unchanged concerns only the entry. The inspection itself is finished, and a new one may be
  // sent.
  EXPECT_FALSE(domain.outstanding[ordinal(Req::TerminalAutomation)]);
}

// A table of what each observation does to each earlier state. The seeded reason tells a kept text
// from a cleared or replaced one, and the result column must agree with whether anything in the
// entry changed.
TEST_F(PermissionDomainTest, ReportsByObservationAndPreviousState) {
  const std::string kPrompt = "permission-prompt-9";
  const std::string kOld = "old reason";
  struct Case {
    State before;
    Kind kind;
    Obs observation;
    State after;
    std::optional<std::string> reason;  // kOld: kept
    bool prompt_kept;
    PermissionReportApply result;
  };
  const std::optional<std::string> none;
  // Some rows keep their state and still expect Changed, such as Granted on Granted: the seeded
  // old reason is cleared, and that alone makes the entry differ. A granted entry without a reason
  // would give Unchanged.
  const Case cases[] = {
      {State::NotDetermined, Kind::Inspect, Obs::Granted, State::Granted, none, false,
       PermissionReportApply::Changed},
      {State::AwaitingConsent, Kind::Inspect, Obs::Granted, State::Granted, none, false,
       PermissionReportApply::Changed},
      {State::Granted, Kind::Inspect, Obs::Granted, State::Granted, none, false,
       PermissionReportApply::Changed},
      {State::Requesting, Kind::Request, Obs::Denied, State::Denied,
       "macOS denied this permission. You can change it in System Settings.", false,
       PermissionReportApply::Changed},
      {State::Requesting, Kind::Request, Obs::PromptShown, State::Requesting,
       "macOS is showing the permission request. Tarnwick will check again when the app becomes "
       "active.",
       false, PermissionReportApply::Changed},
      {State::NotDetermined, Kind::Inspect, Obs::TargetNotRunning, State::TargetUnavailable,
       "Terminal.app is not running, so macOS cannot check this permission yet. Start it and "
       "Tarnwick will check again.",
       false, PermissionReportApply::Changed},
      {State::Requesting, Kind::Request, Obs::Failed, State::NotDetermined,
       "Tarnwick could not complete the permission request. Try again later.", false,
       PermissionReportApply::Changed},
      {State::Denied, Kind::Inspect, Obs::Failed, State::Denied, kOld, false,
       PermissionReportApply::Unchanged},
      {State::Requesting, Kind::Request, Obs::NotGranted, State::Denied,
       "macOS did not grant this permission. You can change it in System Settings.", false,
       PermissionReportApply::Changed},
      {State::Granted, Kind::Inspect, Obs::NotGranted, State::Revoked,
       "macOS no longer grants this permission. You can restore it in System Settings.", false,
       PermissionReportApply::Changed},
      {State::AwaitingConsent, Kind::Inspect, Obs::NotGranted, State::AwaitingConsent, kOld, true,
       PermissionReportApply::Unchanged},
      {State::UserDeclined, Kind::Inspect, Obs::NotGranted, State::UserDeclined, kOld, false,
       PermissionReportApply::Unchanged},
      {State::Denied, Kind::Inspect, Obs::NotGranted, State::Denied, kOld, false,
       PermissionReportApply::Unchanged},
      {State::Revoked, Kind::Inspect, Obs::NotGranted, State::Revoked, kOld, false,
       PermissionReportApply::Unchanged},
      {State::NotDetermined, Kind::Inspect, Obs::NotGranted, State::NotDetermined, none, false,
       PermissionReportApply::Changed},
      {State::TargetUnavailable, Kind::Inspect, Obs::NotGranted, State::NotDetermined, none, false,
       PermissionReportApply::Changed},
      {State::AwaitingConsent, Kind::Inspect, Obs::ConsentRequired, State::AwaitingConsent, kOld,
       true, PermissionReportApply::Unchanged},
      {State::UserDeclined, Kind::Inspect, Obs::ConsentRequired, State::UserDeclined, kOld, false,
       PermissionReportApply::Unchanged},
      {State::Granted, Kind::Inspect, Obs::ConsentRequired, State::NotDetermined, none, false,
       PermissionReportApply::Changed},
      {State::Denied, Kind::Inspect, Obs::ConsentRequired, State::NotDetermined, none, false,
       PermissionReportApply::Changed},
  };
  for (const Case& c : cases) {
    // Names the row in failure messages, as all rows share the same assertions.
    std::string label = std::string(json_name(c.before)) + " kind " +
                        std::to_string(static_cast<int>(c.kind)) + " observation " +
                        std::to_string(static_cast<int>(c.observation));
    PermissionDomain fresh;
    PermissionEntry& subject = fresh.entries.get(Req::TerminalAutomation);
    subject.state = c.before;
    subject.reason = kOld;
    // Only AwaitingConsent starts with a prompt, so prompt_kept can be true only in those rows.
    if (c.before == State::AwaitingConsent) subject.prompt = PermissionPrompt{kPrompt};
    subject.observed_sequence = 0;

    // The domain is new for each row but the queue is shared, so the request must be drained
    // before the next row sends its own.
    ASSERT_EQ(fresh.dispatch(port, Req::TerminalAutomation, c.kind), PermissionDispatch::Sent);
    PermissionRequest request = only_received();
    EXPECT_EQ(fresh.apply_report(answer(request, c.observation)), c.result) << label;
    EXPECT_EQ(subject.state, c.after) << label;
    EXPECT_EQ(subject.reason, c.reason) << label;
    EXPECT_EQ(subject.prompt, c.prompt_kept
                                  ? std::optional<PermissionPrompt>(PermissionPrompt{kPrompt})
                                  : std::nullopt)
        << label;
    // The request is the first for its requirement and has sequence 1, so the entry ends at 1 when
    // it changed and stays at 0 otherwise.
    EXPECT_EQ(subject.observed_sequence,
              c.result == PermissionReportApply::Changed ? request.sequence : 0u)
        << label;
  }
}

// Plays a caller that was told to dispatch but could not. The entry must not stay Requesting,
// because no report would arrive to move it on.
TEST_F(PermissionDomainTest, AFailedHandOverLeavesTheEntryReadyForAFreshPrompt) {
  domain.gate(Req::GhosttyAutomation);
  domain.answer_prompt("permission-prompt-0", true);
  domain.dispatch_failed(Req::GhosttyAutomation);
  EXPECT_EQ(entry(Req::GhosttyAutomation).state, State::NotDetermined);
  EXPECT_EQ(entry(Req::GhosttyAutomation).reason,
            "The permission service is unavailable. Try again later.");
  EXPECT_EQ(entry(Req::GhosttyAutomation).prompt, std::nullopt);

  EXPECT_TRUE(domain.gate(Req::GhosttyAutomation).changed);
  // The new prompt is number 1: ids are not reused, so a late answer to prompt 0 cannot be taken
  // for an answer to this one.
  EXPECT_EQ(entry(Req::GhosttyAutomation).prompt, PermissionPrompt{"permission-prompt-1"});
}

using PermissionDomainDeathTest = PermissionDomainTest;

// Each counter gets its own domain set to its last value. EXPECT_DEATH runs the statement in a
// child process, so the objects here stay as they were, and the pattern is matched against what
// the child wrote to stderr.
TEST_F(PermissionDomainDeathTest, CountersStopTheProgramInsteadOfRepeating) {
  PermissionDomain tickets;
  // Set directly, because only a Granted entry reaches the code that numbers tickets.
  tickets.entries.get(Req::Iterm2Automation).state = State::Granted;
  tickets.next_ticket_id = kMax;
  EXPECT_DEATH(tickets.gate(Req::Iterm2Automation),
               "tarnwick: permission ticket ids are strictly increasing");

  PermissionDomain prompts;
  // A new domain's entry is in a state that opens a prompt, so the gate goes straight to the
  // prompt counter.
  prompts.next_prompt_number = kMax;
  EXPECT_DEATH(prompts.gate(Req::Iterm2Automation),
               "tarnwick: permission prompt ids are strictly increasing");

  PermissionDomain tokens;
  tokens.next_request_token = kMax;
  EXPECT_DEATH(tokens.dispatch(port, Req::Iterm2Automation, Kind::Inspect),
               "tarnwick: permission request tokens are strictly increasing");

  PermissionDomain sequences;
  // Sequences are counted per requirement, so only the slot used by the dispatch below has to be
  // exhausted.
  sequences.sequences[ordinal(Req::GhosttyPostEvent)] = kMax;
  EXPECT_DEATH(sequences.dispatch(port, Req::GhosttyPostEvent, Kind::Inspect),
               "tarnwick: permission sequences are strictly increasing per requirement");
}

}  // namespace
}  // namespace tarnwick::core
