#pragma once
// The outcome of installing the global bindings: the registered bindings and the
// failures, each in install order, handlers left out. Once installation has run, every
// ShortcutId is in exactly one of the two lists, once. Not synchronised: installation
// fills it before it is shared, and ManagedShortcuts guards it afterwards.

#include <vector>

#include "src/shortcuts/registrar.hpp"
#include "src/shortcuts/registration_failure.hpp"
#include "src/shortcuts/reserved_state.hpp"
#include "src/shortcuts/shortcut_binding.hpp"

namespace tarnwick::shortcuts {

struct ShortcutRegistry {
  std::vector<ShortcutBinding> registered;
  std::vector<ShortcutRegistrationFailure> failures;

  const ShortcutBinding* find_registered(ShortcutId id) const;
  const ShortcutRegistrationFailure* find_failure(ShortcutId id) const;
};

// Installs the bindings in their order: a hot key already taken by an earlier binding or
// held according to the facility fails as held; a chord macOS reserves (when the state
// is known) fails as reserved and is never offered to the facility; any other is
// registered, or fails with the facility's refusal. A failed binding's handler is
// dropped.
void install_story_bindings(ShortcutRegistry& registry, Registrar& registrar,
                            const ReservedState& reserved, std::vector<ShortcutBinding> bindings);

}  // namespace tarnwick::shortcuts
