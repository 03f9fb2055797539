/*
 * Checks how facts about a terminal become capability slots, and which withheld slot is then
 * reported as the one that stops an act. Small helpers build a demand, resolve it and pick its
 * first withheld capability, so that most cases fit in a table of name, input and expected answer.
 * Further tests look at whole slots, at the effect of earlier states, at the ordinal given to a
 * registered session, and at how permission states and Ghostty versions are reduced to the facts
 * the rules take. The blocker texts and the equality of session blockers are covered last.
 */
#include "core/model/registry/capability.hpp"

#include <gtest/gtest.h>

namespace tarnwick::core {
namespace {

using Slot = CapabilitySlot;
using B = CapabilityBlocker;

// The parameter has the variant's own type, so a test can pass any of the demand structs and let
// it convert.
CapabilityDemand demand(decltype(CapabilityDemand::facts) facts, bool enter_wanted = false) {
  return CapabilityDemand{std::move(facts), enter_wanted};
}

// The demand is used twice: once to resolve the slots, and again by first_withheld, which needs to
// know whether Return is wanted. Leaving out the earlier states tests the general order alone.
std::optional<WithheldCapability> first(const CapabilityDemand& d,
                                        std::optional<SlotStates> earlier = std::nullopt) {
  return capability::first_withheld(d.resolve(), d, earlier);
}

WithheldCapability withheld(Slot slot, std::optional<B> blocker, std::uint8_t detail = 0) {
  return WithheldCapability{slot, blocker, detail};
}

// One flag fills both of the first two fields, so a target that is not found is not observed
// either. The last fact stays granted, which keeps it from being the cause of any withheld slot in
// these tests.
GhosttyObservation ghostty_seen(ClosedFact automation, ClosedFact accessibility,
                                bool found = true) {
  return GhosttyObservation{found, found, automation, accessibility, ClosedFact::Granted};
}

const auto kNativeColumn = GhosttyMeasuredColumn::from_observed_api("", "", true);
const auto kMeasuredColumn = GhosttyMeasuredColumn::from_observed_api("1.3.1", "15212", false);

// With the native flag set, version 1.3.1 build 15212 gives the native column, although the same
// pair without the flag gives the measured one. Without the flag both parts must match: build
// 15213 or version 1.3.2 yields no column.
TEST(GhosttyMeasuredColumn, NativeApiWinsOverTheVersion) {
  ASSERT_TRUE(kNativeColumn);
  EXPECT_EQ(kNativeColumn->label, "native-process-api");
  EXPECT_EQ(*GhosttyMeasuredColumn::from_observed_api("1.3.1", "15212", true), *kNativeColumn);
  ASSERT_TRUE(kMeasuredColumn);
  EXPECT_EQ(*kMeasuredColumn, (GhosttyMeasuredColumn{"1.3.1", false, true, true, false}));
  EXPECT_FALSE(GhosttyMeasuredColumn::from_observed_api("1.3.1", "15213", false));
  EXPECT_FALSE(GhosttyMeasuredColumn::from_observed_api("1.3.2", "15212", false));
}

// Eight permission states close into four facts. Declined, denied and revoked all count as
// refused, and a request still under way counts as pending.
TEST(PermissionFacts, CloseEveryState) {
  const std::pair<PermissionState, ClosedFact> cases[] = {
      {PermissionState::Granted, ClosedFact::Granted},
      {PermissionState::UserDeclined, ClosedFact::Refused},
      {PermissionState::Denied, ClosedFact::Refused},
      {PermissionState::Revoked, ClosedFact::Refused},
      {PermissionState::NotDetermined, ClosedFact::Pending},
      {PermissionState::AwaitingConsent, ClosedFact::Pending},
      {PermissionState::Requesting, ClosedFact::Pending},
      {PermissionState::TargetUnavailable, ClosedFact::AppMissing},
  };
  for (auto [state, closed] : cases) EXPECT_EQ(close_fact(state), closed);

  PermissionFacts facts;
  facts.states.fill(PermissionState::Granted);
  // Only Accessibility is denied, so the refusal must turn up in the fourth field of the
  // observation and nowhere else. The two flags differ for the same reason: swapping them would
  // fail the comparison.
  facts.states[ordinal(PermissionRequirement::GhosttyAccessibility)] = PermissionState::Denied;
  const auto seen = GhosttyObservation::from_permission_facts(true, false, facts);
  EXPECT_EQ(seen, (GhosttyObservation{true, false, ClosedFact::Granted, ClosedFact::Refused,
                                      ClosedFact::Granted}));
}

TEST(CapabilityResolution, FirstWithheldByKind) {
  struct Case {
    const char* name;
    CapabilityDemand demand;
    std::optional<WithheldCapability> expected;
  };
  // An expected value of none means the act may go ahead. The native numbers stand, in order, for
  // identity (0 uncertain, 1 certain, 2 unsupported), readiness, paste, enter, read-back and
  // focus. Missing automation stops iTerm2 and Terminal.app at identify but Ghostty at paste,
  // because Ghostty's identify slot stays allowed. Certain iTerm2 passes for attach only and stops
  // at read-back once Return is wanted, since read-back is not consulted otherwise.
  const Case cases[] = {
      {"tmux with Return", demand(TmuxDemand{}, true), std::nullopt},
      {"ssh tmux never reports its focus", demand(SshTmuxDemand{}, true), std::nullopt},
      {"detect-only", demand(DetectOnlyDemand{}), withheld(Slot::Paste, B::ObserveOnly)},
      {"iTerm2 certain, attach only", demand(Iterm2Demand{true, true, ClosedFact::Granted}),
       std::nullopt},
      {"iTerm2 certain, with Return", demand(Iterm2Demand{true, true, ClosedFact::Granted}, true),
       withheld(Slot::ReadBack, B::NoReadBack)},
      {"iTerm2 uncertain", demand(Iterm2Demand{true, false, ClosedFact::Granted}),
       withheld(Slot::Identify, B::SurfaceUncertain)},
      {"iTerm2 declined", demand(Iterm2Demand{true, true, ClosedFact::Refused}),
       withheld(Slot::Identify, B::PermissionDeclined)},
      {"Terminal.app granted", demand(TerminalAppDemand{ClosedFact::Granted}),
       withheld(Slot::Paste, B::NoAttachWithoutRun)},
      {"Terminal.app pending", demand(TerminalAppDemand{ClosedFact::Pending}),
       withheld(Slot::Identify, B::PermissionPending, 1)},
      {"Terminal.app app missing", demand(TerminalAppDemand{ClosedFact::AppMissing}),
       withheld(Slot::Identify, B::PermissionAppMissing, 1)},
      {"Ghostty measured build",
       demand(
           GhosttyDemand{ghostty_seen(ClosedFact::Granted, ClosedFact::Granted), kMeasuredColumn}),
       withheld(Slot::Paste, B::PaneProcessHidden, 2)},
      {"Ghostty native build, attach only",
       demand(GhosttyDemand{ghostty_seen(ClosedFact::Granted, ClosedFact::Granted), kNativeColumn}),
       std::nullopt},
      {"Ghostty native build, with Return",
       demand(GhosttyDemand{ghostty_seen(ClosedFact::Granted, ClosedFact::Granted), kNativeColumn},
              true),
       withheld(Slot::ReadBack, B::NoReadBack, 3)},
      {"Ghostty automation declined",
       demand(GhosttyDemand{ghostty_seen(ClosedFact::Refused, ClosedFact::Granted), kNativeColumn}),
       withheld(Slot::Paste, B::PermissionDeclined, 2)},
      {"Ghostty target not found",
       demand(GhosttyDemand{ghostty_seen(ClosedFact::Granted, ClosedFact::Granted, false),
                            kNativeColumn}),
       withheld(Slot::Paste, B::NoInputChannel, 2)},
      {"Ghostty unknown build",
       demand(GhosttyDemand{ghostty_seen(ClosedFact::Granted, ClosedFact::Granted), std::nullopt}),
       withheld(Slot::Paste, B::PaneProcessHidden, 2)},
      {"native, identity uncertain", demand(NativeDemand{{0, 1, 1, 1, 1, 1}}),
       withheld(Slot::Identify, B::SurfaceUncertain)},
      {"native, unsupported terminal", demand(NativeDemand{{2, 1, 1, 1, 1, 1}}),
       withheld(Slot::Identify, std::nullopt)},
      {"native, ready without paste", demand(NativeDemand{{1, 1, 0, 1, 1, 1}}),
       withheld(Slot::Paste, B::StepUnsupported)},
      {"native, ready, Return unsupported", demand(NativeDemand{{1, 1, 1, 0, 1, 1}}, true),
       withheld(Slot::Enter, B::StepUnsupported, 1)},
      {"native, not ready", demand(NativeDemand{{1, 0, 1, 1, 1, 1}}),
       withheld(Slot::Paste, B::TargetNotReady)},
      {"native, everything", demand(NativeDemand{{1, 1, 1, 1, 1, 1}}, true), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Equality covers slot, blocker and detail, so a right blocker with a wrong detail fails too.
    EXPECT_EQ(first(c.demand), c.expected);
  }
}

// Looks at slots that first_withheld would hide, because it returns a single capability and stops
// at the first one in its order.
TEST(CapabilityResolution, SlotTablesOfTheComplexKinds) {
  const auto terminal = demand(TerminalAppDemand{ClosedFact::Pending}).resolve();
  EXPECT_EQ(terminal.slot(Slot::Identify),
            (SlotCapability{SlotState::AwaitingPermission, B::PermissionPending, 1}));
  // Paste keeps its own blocker while the permission is pending. It is the same one the granted
  // case above reports, so granting the permission would not open this slot.
  EXPECT_EQ(terminal.slot(Slot::Paste),
            (SlotCapability{SlotState::Withheld, B::NoAttachWithoutRun, 0}));
  EXPECT_EQ(terminal.transport, Transport::AppleTerminal);
  // The standing is set for Ghostty demands only, so it has to be absent here, not 0.
  EXPECT_FALSE(terminal.ghostty_standing);

  // The measured build reads back through Accessibility; focus goes through it too.
  const auto measured =
      demand(GhosttyDemand{ghostty_seen(ClosedFact::Granted, ClosedFact::Pending), kMeasuredColumn})
          .resolve();
  EXPECT_EQ(measured.slot(Slot::ReadBack),
            (SlotCapability{SlotState::AwaitingPermission, B::PermissionPending, 3}));
  EXPECT_EQ(measured.slot(Slot::Focus),
            (SlotCapability{SlotState::AwaitingPermission, B::PermissionPending, 3}));
  // Delivery depends on automation, which is granted, so pending Accessibility leaves it allowed.
  // The standing is 0 for the same reason.
  EXPECT_EQ(measured.slot(Slot::Deliver).state, SlotState::Allowed);
  EXPECT_EQ(measured.ghostty_standing, 0);

  // Without automation nothing goes in, and focus follows automation on a native build.
  const auto refused =
      demand(
          GhosttyDemand{ghostty_seen(ClosedFact::AppMissing, ClosedFact::Granted), kNativeColumn})
          .resolve();
  // A missing app gives plain Withheld; AwaitingPermission is seen only where the fact is pending.
  EXPECT_EQ(refused.slot(Slot::Deliver),
            (SlotCapability{SlotState::Withheld, B::PermissionAppMissing, 2}));
  EXPECT_EQ(refused.slot(Slot::Focus),
            (SlotCapability{SlotState::Withheld, B::PermissionAppMissing, 2}));
  EXPECT_EQ(refused.ghostty_standing, 2);

  // Identified but not ready, and without read-back. The missing read-back is reported as
  // NoReadBack, while focus, which the adapter does support, is held back by readiness.
  const auto native = demand(NativeDemand{{1, 0, 1, 1, 0, 1}, NativeAdapter::Muxy}).resolve();
  EXPECT_EQ(native.transport, Transport::Muxy);
  EXPECT_EQ(native.slot(Slot::Identify).state, SlotState::Allowed);
  EXPECT_EQ(native.slot(Slot::ReadBack), (SlotCapability{SlotState::Withheld, B::NoReadBack, 0}));
  EXPECT_EQ(native.slot(Slot::Focus), (SlotCapability{SlotState::Withheld, B::TargetNotReady, 2}));
}

TEST(CapabilityResolution, NewlyWithheldCapabilityIsReportedFirst) {
  const auto ssh = demand(SshTmuxDemand{});
  // Value initialisation gives Allowed in every slot, because Allowed is 0. Focus over ssh
  // therefore counts as newly withheld and is reported, though the general order never picks it.
  SlotStates all_allowed{};
  EXPECT_EQ(first(ssh, all_allowed), withheld(Slot::Focus, B::RemoteFocus));

  // Everything but identify and deliver was already withheld at the previous point;
  // deliver is what newly failed.
  const auto ghostty =
      demand(GhosttyDemand{ghostty_seen(ClosedFact::Refused, ClosedFact::Granted), kNativeColumn});
  SlotStates earlier{};
  // Positions 1 to 4 are paste, enter, read-back and focus. Identify and deliver stay allowed, so
  // deliver is the one slot that changes; without these earlier states the answer would be paste.
  for (std::size_t i = 1; i <= 4; ++i) earlier[i] = SlotState::Withheld;
  EXPECT_EQ(first(ghostty, earlier), withheld(Slot::Deliver, B::PermissionDeclined, 2));

  // Nothing new: the general rule answers.
  const auto detect = demand(DetectOnlyDemand{});
  // Feeding the present states back as the earlier ones means that no slot goes from allowed to
  // withheld.
  SlotStates as_now = detect.resolve().states();
  EXPECT_EQ(first(detect, as_now), withheld(Slot::Paste, B::ObserveOnly));
}

TEST(CapabilityResolution, SessionBlockerOfEachSurface) {
  struct Case {
    const char* name;
    CapabilitySurface surface;
    std::optional<std::uint8_t> ordinal;
  };
  // The numbers are blocker ordinals, with 0 for an unsupported terminal and none for a session
  // that can be delivered to. The full native case lacks enter, read-back and focus yet has no
  // blocker, because the act judged here does not press Return. Terminal.app gives 2 and no
  // permission blocker, since its surface carries no permission facts; a Ghostty surface does
  // carry them, so pending automation gives 10.
  const Case cases[] = {
      {"plain terminal", PlainSurface{}, std::nullopt},
      {"Terminal.app", PlainSurface{true}, 2},
      {"detect-only", DetectOnlySurface{}, 1},
      {"remote", RemoteSurface{}, std::nullopt},
      {"native without facts", NativeSurface{NativeAdapter::Cmux, std::nullopt}, 0},
      {"native without instance",
       NativeSurface{NativeAdapter::Cmux, NativeSurfaceFacts{false, true, true, true, true, true}},
       12},
      {"native, dead pane",
       NativeSurface{NativeAdapter::Cmux, NativeSurfaceFacts{true, false, true, true, true, true}},
       13},
      {"native, cannot paste",
       NativeSurface{NativeAdapter::Cmux, NativeSurfaceFacts{true, true, false, true, true, true}},
       14},
      {"native, full",
       NativeSurface{NativeAdapter::Cmux,
                     NativeSurfaceFacts{true, true, true, false, false, false}},
       std::nullopt},
      {"Ghostty native build",
       GhosttySurface{ghostty_seen(ClosedFact::Granted, ClosedFact::Granted), kNativeColumn},
       std::nullopt},
      {"Ghostty measured build",
       GhosttySurface{ghostty_seen(ClosedFact::Granted, ClosedFact::Granted), kMeasuredColumn}, 4},
      {"Ghostty not authorised",
       GhosttySurface{ghostty_seen(ClosedFact::Pending, ClosedFact::Granted), kNativeColumn}, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto blocker = capability::resolve(c.surface);
    // Stops the test on a mismatch, so that past this point either both sides hold a value or
    // neither does, and reading the expected ordinal is valid.
    ASSERT_EQ(blocker.has_value(), c.ordinal.has_value());
    if (blocker) {
      EXPECT_EQ(blocker->ordinal, *c.ordinal);
    }
  }
}

TEST(SessionBlocker, DetailCountsOnlyWhereItIsUsed) {
  // Ordinal 2 ignores its detail, while 9 and 14 compare it. The last pair has equal details and
  // differs by ordinal alone.
  EXPECT_EQ((SessionBlocker{2, 0}), (SessionBlocker{2, 7}));
  EXPECT_NE((SessionBlocker{9, 2}), (SessionBlocker{9, 3}));
  EXPECT_NE((SessionBlocker{14, 0}), (SessionBlocker{14, 1}));
  EXPECT_NE((SessionBlocker{9, 2}), (SessionBlocker{10, 2}));

  // Ordinal 0 must reach its own text without going through the table lookup, which accepts 1 to
  // 15 only.
  EXPECT_EQ((SessionBlocker{0, 0}).sentence(),
            "Tarnwick does not support this terminal yet, so it cannot say what it can do here.");
  EXPECT_EQ((SessionBlocker{6, 0}).remedy(),
            "Use Attach only, which puts the text in the pane without pressing Enter.");
  EXPECT_EQ(remedy(B::PermissionAppMissing),
            "Install or reopen the app this permission is about, then try again.");
  EXPECT_EQ(sentence(B::RemoteFocus), "Tarnwick cannot bring a remote pane to the front.");
}

}  // namespace
}  // namespace tarnwick::core
