/*
 * Checks the projection and its JSON without an actor, from hand-made records and permission
 * facts. The cases go from no scan at all, through the combination of several permissions, to
 * records with a standing of their own. Expected JSON is compared as text, so names, key order and
 * transport order are all fixed by it.
 */
#include "core/actor/requests/environment_report.hpp"

#include <gtest/gtest.h>

#include "support/json.hpp"

namespace tarnwick::core {
namespace {

using Records = std::array<std::optional<ScanRecord>, kTransportCount>;

// Gives every requirement the same state, so a test changes only the ones it is about.
PermissionFacts facts(PermissionState all) {
  PermissionFacts f;
  f.states.fill(all);
  return f;
}

TEST(EnvironmentReportTest, BeforeAnyScanEveryTransportIsNotYetInTransportOrder) {
  EnvironmentReport report;
  report.report_pending = true;
  // With everything granted, the transports that need a permission show "granted" and the rest
  // "notRequired", which keeps the two apart in the text below.
  report.transports = environment::project(Records{}, facts(PermissionState::Granted));
  EXPECT_EQ(
      report.body(),
      R"({"reportPending":true,"firstDropPending":false,"consentPending":false,"transports":[)"
      R"({"transport":"tmux","scan":{"state":"notYet"},"permission":"notRequired","settledSeq":0},)"
      R"({"transport":"iterm2","scan":{"state":"notYet"},"permission":"granted","settledSeq":0},)"
      R"({"transport":"appleTerminal","scan":{"state":"notYet"},"permission":"granted","settledSeq":0},)"
      R"({"transport":"ghostty","scan":{"state":"notYet"},"permission":"granted","settledSeq":0},)"
      R"({"transport":"cmux","scan":{"state":"notYet"},"permission":"notRequired","settledSeq":0},)"
      R"({"transport":"muxy","scan":{"state":"notYet"},"permission":"notRequired","settledSeq":0},)"
      R"({"transport":"detectOnly","scan":{"state":"notYet"},"permission":"notRequired","settledSeq":0},)"
      R"({"transport":"sshTmux","scan":{"state":"notYet"},"permission":"notRequired","settledSeq":0}]})");
}

TEST(EnvironmentReportTest, TheMostSevereGhosttyRequirementDecides) {
  struct Case {
    PermissionState accessibility;
    PermissionState post_event;
    LanePermission expected;
  };
  // The last two cases put the missing target second and then first, each beside a milder problem.
  // Taking simply the first or the last requirement would fail one of them.
  const Case cases[] = {
      {PermissionState::Granted, PermissionState::Granted, LanePermission::Granted},
      {PermissionState::Granted, PermissionState::NotDetermined, LanePermission::NeedsPermission},
      {PermissionState::Revoked, PermissionState::TargetUnavailable,
       LanePermission::TargetNotRunning},
      {PermissionState::TargetUnavailable, PermissionState::Denied,
       LanePermission::TargetNotRunning},
  };
  for (const auto& c : cases) {
    // Automation, the third Ghostty requirement, stays granted in each case, so the result depends
    // on the two states set here.
    PermissionFacts f = facts(PermissionState::Granted);
    f.states[ordinal(PermissionRequirement::GhosttyAccessibility)] = c.accessibility;
    f.states[ordinal(PermissionRequirement::GhosttyPostEvent)] = c.post_event;
    const auto standings = environment::project(Records{}, f);
    EXPECT_EQ(standings[ordinal(Transport::Ghostty)].permission, c.expected);
    // A transport without requirements must not be affected by the Ghostty states.
    EXPECT_EQ(standings[ordinal(Transport::SshTmux)].permission, LanePermission::NotRequired);
  }
}

TEST(EnvironmentReportTest, AScanRecordGivesItsStandingAndSequence) {
  Records records;
  // Unavailable with a cause is the one combination that writes "cause"; the degraded record below
  // has none, and its JSON holds just the state.
  records[ordinal(Transport::Tmux)] = ScanRecord{
      7, ScanStanding{ScanStanding::State::Unavailable, StandingCause::AdapterUnresponsive}};
  records[ordinal(Transport::Cmux)] =
      ScanRecord{3, ScanStanding{ScanStanding::State::Degraded, {}}};
  const auto standings = environment::project(records, facts(PermissionState::Granted));
  // Tmux is the first transport, so index 0 is its standing, and the 7 of the record comes out as
  // settledSeq.
  EXPECT_EQ(standings[0].to_json().dump(),
            R"({"transport":"tmux","scan":{"state":"unavailable","cause":"adapterUnresponsive"},)"
            R"("permission":"notRequired","settledSeq":7})");
  EXPECT_EQ(standings[ordinal(Transport::Cmux)].to_json()["scan"].dump(),
            R"({"state":"degraded"})");
}

}  // namespace
}  // namespace tarnwick::core
