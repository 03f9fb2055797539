// The terminal facts a probe of a Drop's target is judged with: by the key's transport,
// from the registry and the projected permissions, with only a native adapter's own
// facts taken from its report.
#include <gtest/gtest.h>

#include "core/actor/drop_handlers/drop_rig.hpp"

namespace tarnwick::core {
namespace {

using testing::iterm2_agent_session;
using testing::set_permission;

// A core whose registry holds iTerm2 sessions in every standing the facts tell apart.
struct FactsDesk : testing::CoreStateFixture {
  std::uint64_t next_health_id = 1;
  SessionKey certain;     // current, its iTerm2 process known
  SessionKey uncertain;   // current, served by an iTerm2 process the scan could not name
  SessionKey superseded;  // w0t0p0 before iTerm2 restarted

  FactsDesk() {
    testing::register_scan(state, testing::terminal_scan(Transport::Iterm2, iterm2_agent_session()),
                           next_health_id);
    superseded = key_of("w0t0p0");
    // iTerm2 restarted: the same session id under a new process is a new session.
    SessionFact restarted = iterm2_agent_session();
    restarted.instance = ServerInstanceId{2, 5};
    SessionFact without_instance = testing::terminal_tab("w0t1p0", "/dev/ttys031", "iTerm2");
    without_instance.instance.reset();
    ScanResult second = testing::terminal_scan(Transport::Iterm2, restarted);
    second.epoch = 2;
    std::get<std::vector<SessionFact>>(second.sessions).push_back(without_instance);
    testing::register_scan(state, std::move(second), next_health_id);
    certain = key_of("w0t0p0");
    uncertain = key_of("w0t1p0");
  }

  SessionKey key_of(std::string_view tab) const {
    for (const auto& [id, session] : state.registry.sessions()) {
      if (id.ends_with(tab)) return session.key;
    }
    ADD_FAILURE() << "no session " << tab;
    return {};
  }
};

CapabilityDemand iterm2(bool first, bool second, ClosedFact automation) {
  return CapabilityDemand{Iterm2Demand{first, second, automation}};
}
CapabilityDemand native(NativeAdapterFacts facts, NativeAdapter adapter) {
  return CapabilityDemand{NativeDemand{facts, adapter}};
}

TEST(CapabilityFacts, ByTheTransportOfTheTargetsKey) {
  FactsDesk desk;
  set_permission(desk.state, PermissionRequirement::Iterm2Automation, PermissionState::Granted);
  set_permission(desk.state, PermissionRequirement::TerminalAutomation, PermissionState::Denied);
  ASSERT_NE(desk.certain, desk.superseded);
  ASSERT_LT(desk.superseded.generation, desk.certain.generation);

  const NativeAdapterFacts reported{7, 1, 0, 255, 1, 2};  // passed on byte for byte
  const NativeAdapterFacts unsupported{2, 0, 0, 0, 0, 0};
  const SessionKey not_listed{Transport::Iterm2, "iterm2:iTerm2:w9t9p9", 1};
  auto key = [](Transport transport) { return SessionKey{transport, "some-session", 1}; };
  struct Case {
    const char* name;
    SessionKey key;
    std::optional<NativeAdapterFacts> native;
    CapabilityDemand expected;
  };
  const Case cases[] = {
      {"tmux", key(Transport::Tmux), std::nullopt, CapabilityDemand{TmuxDemand{}}},
      {"SSH tmux", key(Transport::SshTmux), std::nullopt, CapabilityDemand{SshTmuxDemand{}}},
      {"Ghostty", key(Transport::Ghostty), std::nullopt, CapabilityDemand{DetectOnlyDemand{}}},
      {"detect-only", key(Transport::DetectOnly), std::nullopt,
       CapabilityDemand{DetectOnlyDemand{}}},
      {"Terminal.app", key(Transport::AppleTerminal), std::nullopt,
       CapabilityDemand{TerminalAppDemand{ClosedFact::Refused}}},
      {"iTerm2 current, its process known", desk.certain, std::nullopt,
       iterm2(true, true, ClosedFact::Granted)},
      {"iTerm2 current, no process known", desk.uncertain, std::nullopt,
       iterm2(false, true, ClosedFact::Granted)},
      {"iTerm2 of an older generation", desk.superseded, std::nullopt,
       iterm2(false, false, ClosedFact::Granted)},
      {"iTerm2 not listed", not_listed, std::nullopt, iterm2(false, false, ClosedFact::Granted)},
      {"cmux", key(Transport::Cmux), reported, native(reported, NativeAdapter::Cmux)},
      {"muxy", key(Transport::Muxy), reported, native(reported, NativeAdapter::Muxy)},
      // An adapter that reported nothing is a terminal Tarnwick cannot judge, never
      // another terminal's facts.
      {"cmux without facts", key(Transport::Cmux), std::nullopt,
       native(unsupported, NativeAdapter::Cmux)},
      {"muxy without facts", key(Transport::Muxy), std::nullopt,
       native(unsupported, NativeAdapter::Muxy)},
      // Only native adapters speak for themselves; other transports ignore such facts.
      {"tmux with native facts", key(Transport::Tmux), reported, CapabilityDemand{TmuxDemand{}}},
      {"iTerm2 with native facts", desk.certain, reported, iterm2(true, true, ClosedFact::Granted)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CapabilityDemand facts = desk.state.capability_facts_for(c.key, c.native);
    EXPECT_EQ(facts, c.expected);
    EXPECT_FALSE(facts.enter_wanted);
  }
}

TEST(CapabilityFacts, EveryPermissionStateClosesToItsFact) {
  struct Case {
    PermissionState state;
    ClosedFact closed;
  };
  const Case cases[] = {
      {PermissionState::Granted, ClosedFact::Granted},
      {PermissionState::UserDeclined, ClosedFact::Refused},
      {PermissionState::Denied, ClosedFact::Refused},
      {PermissionState::Revoked, ClosedFact::Refused},
      {PermissionState::NotDetermined, ClosedFact::Pending},
      {PermissionState::AwaitingConsent, ClosedFact::Pending},
      {PermissionState::Requesting, ClosedFact::Pending},
      {PermissionState::TargetUnavailable, ClosedFact::AppMissing},
  };
  FactsDesk desk;
  const SessionKey tab{Transport::AppleTerminal, "appleTerminal:Terminal:tab-1", 1};
  for (const Case& c : cases) {
    SCOPED_TRACE(json_name(c.state));
    // Each terminal reads its own permission: the other one is left opposite.
    set_permission(desk.state, PermissionRequirement::Iterm2Automation, c.state);
    set_permission(
        desk.state, PermissionRequirement::TerminalAutomation,
        c.state == PermissionState::Granted ? PermissionState::Denied : PermissionState::Granted);
    EXPECT_EQ(desk.state.capability_facts_for(desk.certain, std::nullopt),
              iterm2(true, true, c.closed));
    set_permission(desk.state, PermissionRequirement::TerminalAutomation, c.state);
    set_permission(
        desk.state, PermissionRequirement::Iterm2Automation,
        c.state == PermissionState::Granted ? PermissionState::Denied : PermissionState::Granted);
    EXPECT_EQ(desk.state.capability_facts_for(tab, std::nullopt),
              CapabilityDemand{TerminalAppDemand{c.closed}});
  }
}

TEST(CapabilityFacts, PermissionsAreReadAsProjected) {
  FactsDesk desk;
  desk.state.project_permissions();
  // A grant the projection has not taken in yet does not count.
  desk.state.permission_domain.entries.get(PermissionRequirement::Iterm2Automation).state =
      PermissionState::Granted;
  EXPECT_EQ(desk.state.capability_facts_for(desk.certain, std::nullopt),
            iterm2(true, true, ClosedFact::Pending));
  // iTerm2 switched off while its consent prompt is open: the prompt is declined, which
  // refuses automation.
  desk.state.permission_domain.entries.get(PermissionRequirement::Iterm2Automation).state =
      PermissionState::NotDetermined;
  ASSERT_TRUE(desk.state.permission_domain.gate(PermissionRequirement::Iterm2Automation).changed);
  desk.state.project_permissions();
  EXPECT_EQ(desk.state.capability_facts_for(desk.certain, std::nullopt),
            iterm2(true, true, ClosedFact::Pending));
  desk.state.snapshot.settings.iterm2_activation = TransportActivation::ForcedOff;
  desk.state.project_permissions();
  EXPECT_EQ(desk.state.capability_facts_for(desk.certain, std::nullopt),
            iterm2(true, true, ClosedFact::Refused));
}

}  // namespace
}  // namespace tarnwick::core
