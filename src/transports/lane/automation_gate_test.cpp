// The automation gate against a scripted core and a permission backend whose answers
// the test sets.
#include "src/transports/lane/automation_gate.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "src/permissions/scripted_tcc_backend.hpp"
#include "tests/terminal_fakes/scripted_core.hpp"

namespace tarnwick::transports::lane {
namespace {

using core::PermissionRequirement;
using core::PermissionState;
using core::TransportActKind;
using permissions::terminal_tcc::ScriptedTccBackend;
using permissions::terminal_tcc::TccAnswer;
using permissions::terminal_tcc::TccInspection;
using testing::ScriptedCore;
using testing::ticket_for;
using namespace std::chrono_literals;

constexpr std::size_t kIterm2Index = 0;

enum class Call { Authority, Authorize };

struct GateCase {
  const char* name;
  Call call;
  std::optional<TransportActKind> act;  // for Authority; none is a probe
  std::deque<bool> granted_redemptions;
  std::deque<core::PermissionGateResult> tickets;
  std::deque<bool> ticket_redemptions;
  PermissionState snapshot_state;
  std::optional<std::int32_t> backend_status;  // none: the inspection fails abnormally
  bool expected;
  const char* line;  // the whole diagnostic output expected, "" for none
  int refreshes;
  int ticket_requests;
  bool backend_consulted;
};

const auto kTicket = ticket_for(PermissionRequirement::Iterm2Automation, 7);
const auto kRefused =
    core::PermissionGateResult{core::permission_gate::Refused{PermissionState::Denied}};

TEST(AutomationGate, DecidesAsTheBackendAndTheCoreAnswer) {
  const GateCase cases[] = {
      // The core redeems a granted ticket and macOS agrees: the paste may go ahead.
      {"paste granted",
       Call::Authority,
       TransportActKind::Paste,
       {true},
       {},
       {},
       PermissionState::Granted,
       0,
       true,
       "",
       0,
       0,
       true},
      // iTerm2 is not running: refused, without a line and without a refresh.
      {"paste to a stopped iTerm2",
       Call::Authority,
       TransportActKind::Paste,
       {true},
       {},
       {},
       PermissionState::Granted,
       -600,
       false,
       "",
       0,
       0,
       true},
      // The core's projection was wrong: the line names the requirement by type name and
      // the inspection, and the core re-inspects once.
      {"paste needing consent",
       Call::Authority,
       TransportActKind::Paste,
       {true},
       {},
       {},
       PermissionState::Granted,
       -1744,
       false,
       "tarnwick: ITerm2Automation reads NeedsConsentOrDenied on a prompt-free check although "
       "the core projected it Granted; no Apple event was sent and permissions are being "
       "re-inspected\n",
       1,
       0,
       true},
      {"Enter denied",
       Call::Authority,
       TransportActKind::Enter,
       {true},
       {},
       {},
       PermissionState::Granted,
       -1743,
       false,
       "tarnwick: ITerm2Automation reads Denied on a prompt-free check although the core "
       "projected it Granted; no Apple event was sent and permissions are being re-inspected\n",
       1,
       0,
       true},
      {"probe failing",
       Call::Authority,
       std::nullopt,
       {true},
       {},
       {},
       PermissionState::Granted,
       -1,
       false,
       "tarnwick: ITerm2Automation reads Failed(-1) on a prompt-free check although the core "
       "projected it Granted; no Apple event was sent and permissions are being re-inspected\n",
       1,
       0,
       true},
      // An inspection whose job is lost reads as Failed with code 0.
      {"inspection lost",
       Call::Authority,
       std::nullopt,
       {true},
       {},
       {},
       PermissionState::Granted,
       std::nullopt,
       false,
       "tarnwick: ITerm2Automation reads Failed(0) on a prompt-free check although the core "
       "projected it Granted; no Apple event was sent and permissions are being re-inspected\n",
       1,
       0,
       true},
      // Without a redeemed ticket nothing else is asked.
      {"paste without a ticket",
       Call::Authority,
       TransportActKind::Paste,
       {false},
       {},
       {},
       PermissionState::Granted,
       0,
       false,
       "",
       0,
       0,
       false},
      // A core that does not answer counts as a refusal.
      {"paste, core silent",
       Call::Authority,
       TransportActKind::Paste,
       {},
       {},
       {},
       PermissionState::Granted,
       0,
       false,
       "",
       0,
       0,
       false},
      // A focus goes to the user authorisation and never consults the backend.
      {"focus",
       Call::Authority,
       TransportActKind::Focus,
       {false},
       {kTicket},
       {true},
       PermissionState::Granted,
       -1743,
       true,
       "",
       0,
       1,
       false},
      // The first ticket is refused while the snapshot still shows granted: exactly one
      // more ticket is asked for.
      {"second ticket",
       Call::Authorize,
       std::nullopt,
       {false},
       {kTicket, kTicket},
       {false, true},
       PermissionState::Granted,
       0,
       true,
       "",
       0,
       2,
       false},
      {"second ticket refused too",
       Call::Authorize,
       std::nullopt,
       {false},
       {kTicket, kTicket},
       {false, false},
       PermissionState::Granted,
       0,
       false,
       "",
       0,
       2,
       false},
      // Refused while the snapshot no longer shows granted: no second ticket.
      {"revoked meanwhile",
       Call::Authorize,
       std::nullopt,
       {false},
       {kTicket, kTicket},
       {false, true},
       PermissionState::Revoked,
       0,
       false,
       "",
       0,
       1,
       false},
      {"redeemed at once",
       Call::Authorize,
       std::nullopt,
       {true},
       {},
       {},
       PermissionState::Granted,
       0,
       true,
       "",
       0,
       0,
       false},
      {"ticket refused",
       Call::Authorize,
       std::nullopt,
       {false},
       {kRefused},
       {},
       PermissionState::Granted,
       0,
       false,
       "",
       0,
       1,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedCore core;
    core.script([&](ScriptedCore::Script& s) {
      s.granted_redemptions = c.granted_redemptions;
      s.ticket_answers = c.tickets;
      s.ticket_redemptions = c.ticket_redemptions;
      s.permissions.get(PermissionRequirement::Iterm2Automation).state = c.snapshot_state;
    });
    ScriptedTccBackend backend;
    if (c.backend_status) {
      backend.set_inspection(
          kIterm2Index,
          TccAnswer{TccInspection::from_apple_events(*c.backend_status), *c.backend_status});
    } else {
      backend.fail_abnormally(kIterm2Index, "the native call crashed");
    }

    ::testing::internal::CaptureStderr();
    const bool allowed =
        c.call == Call::Authority
            ? injection_authority(core.handle(), backend, c.act)
            : authorize_user_apple_events(core.handle(), PermissionRequirement::Iterm2Automation);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
    EXPECT_EQ(allowed, c.expected);
    const auto seen = core.seen();
    EXPECT_EQ(seen.count("refresh"), c.refreshes);
    EXPECT_EQ(seen.count("request ticket"), c.ticket_requests);
    EXPECT_EQ(!backend.calls().empty(), c.backend_consulted);
  }
}

TEST(AutomationGate, FreshAutomationTellsTheThreeAnswersApart) {
  struct Case {
    std::int32_t status;
    AutomationCheck expected;
  } cases[] = {{0, AutomationCheck::Granted},
               {-600, AutomationCheck::TargetNotRunning},
               {-1744, AutomationCheck::NotGranted},
               {-1743, AutomationCheck::NotGranted},
               {-5, AutomationCheck::NotGranted}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    ScriptedCore core;
    ScriptedTccBackend backend;
    backend.set_inspection(1, TccAnswer{TccInspection::from_apple_events(c.status), c.status});
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(fresh_automation(core.handle(), backend, PermissionRequirement::TerminalAutomation),
              c.expected);
    const std::string line = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(line.find("TerminalAutomation reads") != std::string::npos,
              c.expected == AutomationCheck::NotGranted)
        << line;
  }
}

// Two focus acts at once never race for one ticket: the second asks the core only after
// the first has its answer.
TEST(AutomationGate, UserAuthorisationsTakeTurns) {
  ScriptedCore core;
  core.script([](ScriptedCore::Script& s) {
    s.granted_redemptions = {false, false};
    s.ticket_answers = {ticket_for(PermissionRequirement::Iterm2Automation, 1),
                        ticket_for(PermissionRequirement::Iterm2Automation, 2)};
    s.ticket_redemptions = {true, true};
    s.delay = 20ms;
  });
  std::vector<std::jthread> acts;
  for (int i = 0; i < 2; ++i) {
    acts.emplace_back([&] {
      EXPECT_TRUE(
          authorize_user_apple_events(core.handle(), PermissionRequirement::Iterm2Automation));
    });
  }
  acts.clear();
  const auto kinds = core.seen().kinds;
  const std::vector<std::string> one_after_the_other = {"redeem granted", "request ticket",
                                                        "redeem ticket",  "redeem granted",
                                                        "request ticket", "redeem ticket"};
  EXPECT_EQ(kinds, one_after_the_other);
}

}  // namespace
}  // namespace tarnwick::transports::lane
