/*
 * Works out what can be done with a terminal, slot by slot, and why a slot is withheld. Facts
 * about one kind of terminal arrive as a CapabilityDemand; resolve picks the rules for that kind
 * and fills a CapabilitySet, and first_withheld then picks the one withheld slot worth reporting.
 * The resolve for a CapabilitySurface runs the same path: it turns the surface into a demand and
 * reduces the answer to a blocker number and a detail. Nothing is kept between calls.
 */
#include "core/model/registry/capability.hpp"

#include "core/model/overloaded.hpp"

namespace tarnwick::core {
namespace {

// Made from the member defaults of SlotCapability. The resolvers also leave slots untouched to
// mean the same thing, so changing those defaults changes the verdicts here.
constexpr SlotCapability kAllowed{};

SlotCapability withheld_by(CapabilityBlocker blocker, std::uint8_t detail = 0) {
  return SlotCapability{SlotState::Withheld, blocker, detail};
}

// S(f) and B(f): the state and blocker a closed permission fact gives a slot.
SlotCapability by_fact(ClosedFact fact, std::uint8_t detail = 0) {
  // A pending permission gets a state of its own, AwaitingPermission, while a refusal and a
  // missing app are both Withheld and differ only in the blocker.
  switch (fact) {
    case ClosedFact::Granted:
      return SlotCapability{SlotState::Allowed, std::nullopt, detail};
    case ClosedFact::Refused:
      return SlotCapability{SlotState::Withheld, CapabilityBlocker::PermissionDeclined, detail};
    case ClosedFact::Pending:
      return SlotCapability{SlotState::AwaitingPermission, CapabilityBlocker::PermissionPending,
                            detail};
    case ClosedFact::AppMissing:
      return SlotCapability{SlotState::Withheld, CapabilityBlocker::PermissionAppMissing, detail};
  }
  // Reached only by a value the switch does not list; it is withheld without a blocker.
  return SlotCapability{SlotState::Withheld, std::nullopt, detail};
}

// The enum value doubles as the array index, and loops below cast indexes back to slots, so the
// slots have to stay numbered from zero without gaps.
SlotCapability& at(CapabilitySet& set, CapabilitySlot slot) {
  return set.slots[static_cast<std::size_t>(slot)];
}

// Overwrites every slot, so it has to run before any single slot is set.
void fill(CapabilitySet& set, const SlotCapability& value) { set.slots.fill(value); }

// Permission is judged before identity: without automation every slot carries the permission's
// verdict, whatever was identified. With it, both identifications are needed, or every slot is
// withheld as uncertain. When all is well only read-back is written and the other slots keep their
// defaults.
void resolve_iterm2(CapabilitySet& set, const Iterm2Demand& demand) {
  if (demand.automation != ClosedFact::Granted) {
    fill(set, by_fact(demand.automation));
  } else if (demand.first_identified && demand.second_identified) {
    at(set, CapabilitySlot::ReadBack) = withheld_by(CapabilityBlocker::NoReadBack);
  } else {
    fill(set, withheld_by(CapabilityBlocker::SurfaceUncertain));
  }
}

void resolve_terminal_app(CapabilitySet& set, const TerminalAppDemand& demand) {
  fill(set, by_fact(demand.automation, 1));
  // These two replace the permission's verdict even when automation is granted. With a refused
  // permission, Identify still carries PermissionDeclined with detail 1, and first_withheld looks
  // at it before Paste.
  at(set, CapabilitySlot::Paste) = withheld_by(CapabilityBlocker::NoAttachWithoutRun);
  at(set, CapabilitySlot::Enter) = withheld_by(CapabilityBlocker::NoAttachWithoutRun);
}

void resolve_ghostty(CapabilitySet& set, const GhosttyDemand& demand) {
  const GhosttyObservation& seen = demand.observation;
  // An unknown build is taken to offer none of the column's abilities.
  const GhosttyMeasuredColumn column = demand.column.value_or(GhosttyMeasuredColumn{});
  const bool found = seen.target_found && seen.observed;
  // Input goes directly to the pane only if the target was found, was observed, and automation is
  // granted; one missing fact sends it to the branches below.
  const bool direct = found && seen.automation == ClosedFact::Granted;

  SlotCapability input;  // paste, enter and deliver share it when not direct
  if (direct) {
    input = column.exposes_pane_process ? SlotCapability{SlotState::Allowed, std::nullopt, 2}
                                        : withheld_by(CapabilityBlocker::PaneProcessHidden, 2);
  } else if (found) {
    // The blocker is there to dereference: a found target that is not direct has automation
    // refused, pending or lacking its app, and by_fact names a blocker for each. Only the blocker
    // is taken, so a pending permission makes input Withheld here, not AwaitingPermission.
    input = withheld_by(*by_fact(seen.automation).blocker, 2);
  } else {
    input = withheld_by(CapabilityBlocker::NoInputChannel, 2);
  }
  at(set, CapabilitySlot::Paste) = input;
  at(set, CapabilitySlot::Enter) = input;

  // Accessibility matters only if the column says read-back needs it. If it is pending and needed,
  // the slot awaits permission; if it is not needed, the slot is allowed all the same.
  if (column.reads_back) {
    SlotCapability read = by_fact(seen.accessibility, 3);
    if (!column.read_back_needs_accessibility) read = SlotCapability{SlotState::Allowed, {}, 3};
    at(set, CapabilitySlot::ReadBack) = read;
  } else {
    at(set, CapabilitySlot::ReadBack) = withheld_by(CapabilityBlocker::NoReadBack, 3);
  }

  // Focus depends on one permission alone, not on whether the target was found. The detail tells
  // which one: 2 for automation, 3 for accessibility.
  at(set, CapabilitySlot::Focus) =
      column.focus_by_automation ? by_fact(seen.automation, 2) : by_fact(seen.accessibility, 3);
  // Deliver parts from paste and enter in one case: a direct target whose pane process is hidden
  // allows deliver while the other two stay withheld.
  at(set, CapabilitySlot::Deliver) =
      direct ? SlotCapability{SlotState::Allowed, std::nullopt, 2} : input;
  set.ghostty_standing = direct ? 0 : 2;
}

void resolve_native(CapabilitySet& set, const NativeDemand& demand) {
  // Indexed by slot number: slot 2 carries detail 1, slot 4 carries 2 and the rest carry 0.
  constexpr std::array<std::uint8_t, kCapabilitySlotCount> kDetails = {0, 0, 1, 0, 2, 0};
  const NativeAdapterFacts& facts = demand.facts;
  // Takes the value by copy, so kAllowed can be passed in. The detail is always replaced from the
  // table, whatever the value came with.
  auto slot_with = [&](CapabilitySlot slot, SlotCapability value) {
    value.detail = kDetails[static_cast<std::size_t>(slot)];
    at(set, slot) = value;
  };
  auto unless = [](bool allowed, CapabilityBlocker blocker) {
    return allowed ? kAllowed : withheld_by(blocker);
  };
  // Writes only for identity 0 (uncertain) and identity 2 (withheld, no blocker). The return after
  // the loop keeps the other facts from overwriting that verdict.
  for (std::size_t i = 0; i < kCapabilitySlotCount; ++i) {
    const auto slot = static_cast<CapabilitySlot>(i);
    if (facts.identity == 0) {
      slot_with(slot, withheld_by(CapabilityBlocker::SurfaceUncertain));
    } else if (facts.identity == 2) {
      slot_with(slot, SlotCapability{SlotState::Withheld, std::nullopt, 0});
    }
  }
  if (facts.identity == 0 || facts.identity == 2) return;

  slot_with(CapabilitySlot::Identify, kAllowed);
  // Judged before readiness, so a target that is not ready can still allow read-back.
  slot_with(CapabilitySlot::ReadBack,
            unless(facts.can_read_back != 0, CapabilityBlocker::NoReadBack));
  if (facts.ready != 0) {
    slot_with(CapabilitySlot::Paste,
              unless(facts.can_paste != 0, CapabilityBlocker::StepUnsupported));
    slot_with(CapabilitySlot::Enter,
              unless(facts.can_enter != 0, CapabilityBlocker::StepUnsupported));
    slot_with(CapabilitySlot::Focus,
              unless(facts.can_focus != 0, CapabilityBlocker::StepUnsupported));
    // A ready target allows deliver even if paste, enter or focus is unsupported.
    slot_with(CapabilitySlot::Deliver, kAllowed);
  } else {
    for (auto slot : {CapabilitySlot::Paste, CapabilitySlot::Enter, CapabilitySlot::Focus,
                      CapabilitySlot::Deliver}) {
      slot_with(slot, withheld_by(CapabilityBlocker::TargetNotReady));
    }
  }
}

}  // namespace

// Keeps the states only, without blockers and details. This is the form first_withheld takes as
// its earlier reading.
SlotStates CapabilitySet::states() const {
  SlotStates states{};
  for (std::size_t i = 0; i < kCapabilitySlotCount; ++i) states[i] = slots[i].state;
  return states;
}

CapabilitySet CapabilityDemand::resolve() const { return capability::resolve(*this); }

namespace capability {

CapabilitySet resolve(const CapabilityDemand& demand) {
  CapabilitySet set;
  // Each kind sets the transport and then changes only what differs from a fresh set. Plain tmux
  // changes nothing more, and tmux over SSH loses only focus.
  std::visit(Overloaded{
                 [&](const TmuxDemand&) { set.transport = Transport::Tmux; },
                 [&](const SshTmuxDemand&) {
                   set.transport = Transport::SshTmux;
                   at(set, CapabilitySlot::Focus) = withheld_by(CapabilityBlocker::RemoteFocus);
                 },
                 [&](const DetectOnlyDemand&) {
                   set.transport = Transport::DetectOnly;
                   // Everything is withheld first and Identify is then opened again; the other way
                   // round, the fill would undo it.
                   fill(set, withheld_by(CapabilityBlocker::ObserveOnly));
                   at(set, CapabilitySlot::Identify) = kAllowed;
                 },
                 [&](const TerminalAppDemand& facts) {
                   set.transport = Transport::AppleTerminal;
                   resolve_terminal_app(set, facts);
                 },
                 [&](const Iterm2Demand& facts) {
                   set.transport = Transport::Iterm2;
                   resolve_iterm2(set, facts);
                 },
                 [&](const GhosttyDemand& facts) {
                   set.transport = Transport::Ghostty;
                   resolve_ghostty(set, facts);
                 },
                 [&](const NativeDemand& facts) {
                   // Any adapter other than Cmux is reported as Muxy.
                   set.transport =
                       facts.adapter == NativeAdapter::Cmux ? Transport::Cmux : Transport::Muxy;
                   resolve_native(set, facts);
                 },
             },
             demand.facts);
  return set;
}

std::optional<WithheldCapability> first_withheld(const CapabilitySet& set,
                                                 const CapabilityDemand& demand,
                                                 const std::optional<SlotStates>& earlier) {
  auto chosen = [&](CapabilitySlot slot) {
    const SlotCapability& value = set.slot(slot);
    return WithheldCapability{slot, value.blocker, value.detail};
  };
  // A slot that was allowed earlier and is withheld now comes before the fixed order below. This
  // covers all slots, so a lost focus is reported here although the fixed order never looks at it.
  if (earlier) {
    // Slot order already puts deliver after the other five.
    for (std::size_t i = 0; i < kCapabilitySlotCount; ++i) {
      if ((*earlier)[i] == SlotState::Allowed && set.slots[i].withheld()) {
        return chosen(static_cast<CapabilitySlot>(i));
      }
    }
  }
  std::vector<CapabilitySlot> order = {CapabilitySlot::Identify, CapabilitySlot::Paste};
  // Read-back counts only together with Return. A set that withholds nothing but ReadBack gives no
  // result unless enter_wanted is set.
  if (demand.enter_wanted) {
    order.push_back(CapabilitySlot::Enter);
    order.push_back(CapabilitySlot::ReadBack);
  }
  order.push_back(CapabilitySlot::Deliver);
  for (CapabilitySlot slot : order) {
    if (set.slot(slot).withheld()) return chosen(slot);
  }
  return std::nullopt;
}

std::optional<SessionBlocker> resolve(const CapabilitySurface& surface) {
  CapabilityDemand demand;  // an act that does not press Return
  std::visit(Overloaded{
                 [&](const PlainSurface& plain) {
                   // What the terminal allows by itself; its permissions are judged when
                   // a Drop goes to it.
                   if (plain.terminal_app) {
                     // With the permission taken as granted, Paste is still withheld, so such a
                     // surface ends with the NoAttachWithoutRun blocker and detail 0.
                     demand.facts = TerminalAppDemand{ClosedFact::Granted};
                   } else {
                     demand.facts = TmuxDemand{};
                   }
                 },
                 [&](const NativeSurface& native) {
                   NativeAdapterFacts facts;
                   if (!native.facts) {
                     facts.identity = 2;  // nothing reported: not a terminal we can judge
                   } else {
                     // Facts without an instance give identity 0, which withholds every slot as
                     // SurfaceUncertain, so the flags set below then have no effect.
                     facts.identity = native.facts->has_instance ? 1 : 0;
                     facts.ready = native.facts->live_terminal ? 1 : 0;
                     facts.can_paste = native.facts->can_paste ? 1 : 0;
                     facts.can_enter = native.facts->can_enter ? 1 : 0;
                     facts.can_read_back = native.facts->can_read_back ? 1 : 0;
                     facts.can_focus = native.facts->can_focus ? 1 : 0;
                   }
                   demand.facts = NativeDemand{facts, native.adapter};
                 },
                 [&](const DetectOnlySurface&) { demand.facts = DetectOnlyDemand{}; },
                 [&](const RemoteSurface&) { demand.facts = SshTmuxDemand{}; },
                 [&](const GhosttySurface& ghostty) {
                   demand.facts = GhosttyDemand{ghostty.observation, ghostty.column};
                 },
             },
             surface);
  // There is no earlier reading to compare with, so only Identify, Paste and Deliver are looked
  // at. A remote surface, which lacks only focus, therefore gets no blocker.
  const auto withheld = first_withheld(resolve(demand), demand, std::nullopt);
  if (!withheld) return std::nullopt;
  // The blocker leaves as its enum number, so reordering CapabilityBlocker changes what callers
  // receive. A native surface that reported no facts has no blocker and gives 0.
  const std::uint8_t ordinal =
      withheld->blocker ? static_cast<std::uint8_t>(*withheld->blocker) : 0;
  return SessionBlocker{ordinal, withheld->detail};
}

}  // namespace capability
}  // namespace tarnwick::core
