#pragma once
// What a terminal lets Tarnwick do. The facts known about one target terminal (a
// demand) resolve into six capability slots, each allowed or withheld with a blocker;
// `first_withheld` picks the withheld capability that stops an act. A registered
// session is judged the same way from the surface its scan describes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "core/model/registry/capability_blocker.hpp"
#include "core/model/registry/permission_facts.hpp"
#include "core/model/sessions/ghostty_observation.hpp"
#include "core/model/sessions/native_adapter_facts.hpp"
#include "core/model/sessions/transport.hpp"

namespace tarnwick::core {

enum class CapabilitySlot { Identify, Paste, Enter, ReadBack, Focus, Deliver };
inline constexpr std::size_t kCapabilitySlotCount = 6;

enum class SlotState : std::uint8_t { Allowed = 0, Withheld = 1, AwaitingPermission = 2 };

struct SlotCapability {
  SlotState state = SlotState::Allowed;
  std::optional<CapabilityBlocker> blocker;
  std::uint8_t detail = 0;

  bool withheld() const { return state != SlotState::Allowed; }
  bool operator==(const SlotCapability&) const = default;
};

using SlotStates = std::array<SlotState, kCapabilitySlotCount>;

struct CapabilitySet {
  std::array<SlotCapability, kCapabilitySlotCount> slots{};
  // Ghostty only: 0 when the target was found and observed and automation is granted,
  // 2 otherwise.
  std::optional<std::uint8_t> ghostty_standing;
  Transport transport = Transport::Tmux;

  const SlotCapability& slot(CapabilitySlot which) const {
    return slots[static_cast<std::size_t>(which)];
  }
  SlotStates states() const;
  bool operator==(const CapabilitySet&) const = default;
};

enum class NativeAdapter { Cmux, Muxy };

struct TmuxDemand {
  bool operator==(const TmuxDemand&) const = default;
};
struct Iterm2Demand {
  // Both true when the registry identifies the iTerm2 session with certainty.
  bool first_identified = false;
  bool second_identified = false;
  ClosedFact automation = ClosedFact::Pending;
  bool operator==(const Iterm2Demand&) const = default;
};
struct TerminalAppDemand {
  ClosedFact automation = ClosedFact::Pending;
  bool operator==(const TerminalAppDemand&) const = default;
};
struct GhosttyDemand {
  GhosttyObservation observation;
  std::optional<GhosttyMeasuredColumn> column;  // none: an unknown build
  bool operator==(const GhosttyDemand&) const = default;
};
// Also any terminal Tarnwick cannot drive.
struct DetectOnlyDemand {
  bool operator==(const DetectOnlyDemand&) const = default;
};
struct SshTmuxDemand {
  bool operator==(const SshTmuxDemand&) const = default;
};
struct NativeDemand {
  NativeAdapterFacts facts;
  NativeAdapter adapter = NativeAdapter::Cmux;
  bool operator==(const NativeDemand&) const = default;
};

struct CapabilityDemand {
  std::variant<TmuxDemand, Iterm2Demand, TerminalAppDemand, GhosttyDemand, DetectOnlyDemand,
               SshTmuxDemand, NativeDemand>
      facts;
  bool enter_wanted = false;  // the act will press Return

  CapabilitySet resolve() const;
  bool operator==(const CapabilityDemand&) const = default;
};

// The capability that stops an act.
struct WithheldCapability {
  CapabilitySlot slot = CapabilitySlot::Identify;
  std::optional<CapabilityBlocker> blocker;  // none for an unsupported terminal
  std::uint8_t detail = 0;

  bool operator==(const WithheldCapability&) const = default;
};

// How a registered session is described to the capability rules. The registry judges
// what the terminal itself allows; permissions are checked when a Drop is under way.
struct PlainSurface {
  bool terminal_app = false;  // a Terminal.app tab
};
struct NativeSurfaceFacts {
  bool has_instance = false;   // the fact carries a server instance
  bool live_terminal = false;  // it has a terminal device and its pane is not dead
  bool can_paste = false;      // lowest bit of the native facts' bytes 2 to 5
  bool can_enter = false;
  bool can_read_back = false;
  bool can_focus = false;

  bool operator==(const NativeSurfaceFacts&) const = default;
};
struct NativeSurface {
  NativeAdapter adapter = NativeAdapter::Cmux;
  std::optional<NativeSurfaceFacts> facts;  // none: the adapter reported no native facts
};
struct DetectOnlySurface {};
struct RemoteSurface {};
struct GhosttySurface {
  GhosttyObservation observation;
  std::optional<GhosttyMeasuredColumn> column;
};

using CapabilitySurface =
    std::variant<PlainSurface, NativeSurface, DetectOnlySurface, RemoteSurface, GhosttySurface>;

namespace capability {

CapabilitySet resolve(const CapabilityDemand& demand);

// With earlier states (those of the Drop's previous validation point), a capability
// that was allowed then and is withheld now is reported first. Otherwise: identify;
// then paste, enter and read-back when Return is wanted, paste alone when not; then
// deliver. Focus is chosen only by the first rule.
std::optional<WithheldCapability> first_withheld(const CapabilitySet& set,
                                                 const CapabilityDemand& demand,
                                                 const std::optional<SlotStates>& earlier);

// The blocker of a registered session: the capability that would stop an act that
// does not press Return, as a row ordinal with its detail; none when nothing does.
std::optional<SessionBlocker> resolve(const CapabilitySurface& surface);

}  // namespace capability
}  // namespace tarnwick::core
