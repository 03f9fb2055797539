// The terminal facts a probe of the Drop's target is judged with.
#include "core/actor/loop/core_state.hpp"

namespace tarnwick::core {

CapabilityDemand CoreState::capability_facts_for(
    const SessionKey& key, const std::optional<NativeAdapterFacts>& native) const {
  // Permissions as the pages see them: a terminal switched off in settings has had its
  // open consent prompt declined there, so it counts as refused.
  const PermissionFacts permissions = PermissionFacts::from_projection(snapshot.permissions);
  switch (key.transport) {
    case Transport::Tmux:
      return CapabilityDemand{TmuxDemand{}};
    case Transport::SshTmux:
      return CapabilityDemand{SshTmuxDemand{}};
    case Transport::Iterm2: {
      // A key the registry no longer holds under this generation identifies nothing,
      // whatever the refusal says.
      Iterm2Demand facts;
      if (registry.resolve(key)) {
        facts.first_identified = registry.observed_server_instance(key).has_value();
        facts.second_identified = true;
      }
      facts.automation = permissions.closed(PermissionRequirement::Iterm2Automation);
      return CapabilityDemand{facts};
    }
    case Transport::AppleTerminal:
      return CapabilityDemand{
          TerminalAppDemand{permissions.closed(PermissionRequirement::TerminalAutomation)}};
    case Transport::Ghostty:
    case Transport::DetectOnly:
      return CapabilityDemand{DetectOnlyDemand{}};
    case Transport::Cmux:
    case Transport::Muxy: {
      const NativeAdapter adapter =
          key.transport == Transport::Cmux ? NativeAdapter::Cmux : NativeAdapter::Muxy;
      // An adapter that reported nothing about itself is read as a terminal Tarnwick
      // cannot judge, as the session list reads it: nothing is typed into it.
      NativeAdapterFacts facts;
      if (native) {
        facts = *native;
      } else {
        facts.identity = 2;
      }
      return CapabilityDemand{NativeDemand{facts, adapter}};
    }
  }
  return CapabilityDemand{DetectOnlyDemand{}};
}

}  // namespace tarnwick::core
