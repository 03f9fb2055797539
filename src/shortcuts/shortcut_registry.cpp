/*
 * Installs bindings one by one and sorts them into registered and failed. Each binding first
 * passes refusal_before_offering, which looks at the registry filled so far, the facility and the
 * macOS chords; the ones that pass reach the registrar. The order of the input therefore decides
 * who wins a shared hot key.
 */
#include "src/shortcuts/shortcut_registry.hpp"

#include <algorithm>
#include <optional>

namespace tarnwick::shortcuts {
namespace {

std::optional<RegistrationFailureReason> refusal_before_offering(const ShortcutRegistry& registry,
                                                                 const Registrar& registrar,
                                                                 const ReservedState& reserved,
                                                                 const ShortcutBinding& binding) {
  const bool taken_here = std::any_of(
      registry.registered.begin(), registry.registered.end(),
      [&](const ShortcutBinding& earlier) { return earlier.hot_key == binding.hot_key; });
  // Checked before the macOS chords, so a hot key that is both held and reserved is reported as
  // held.
  if (taken_here || registrar.is_registered(binding.hot_key)) return HeldByAnotherBinding{};
  if (const ReservedChord* same = reserved.first_same(binding.mac_chord)) {
    return ReservedBySystem{same->id, same->name};
  }
  return std::nullopt;
}

}  // namespace

// The pointer leads into the vector, so it dangles once `registered` grows or is cleared.
const ShortcutBinding* ShortcutRegistry::find_registered(ShortcutId id) const {
  for (const ShortcutBinding& binding : registered) {
    if (binding.id == id) return &binding;
  }
  return nullptr;
}

const ShortcutRegistrationFailure* ShortcutRegistry::find_failure(ShortcutId id) const {
  for (const ShortcutRegistrationFailure& failure : failures) {
    if (failure.binding.id == id) return &failure;
  }
  return nullptr;
}

void install_story_bindings(ShortcutRegistry& registry, Registrar& registrar,
                            const ReservedState& reserved, std::vector<ShortcutBinding> bindings) {
  for (ShortcutBinding& binding : bindings) {
    // Taken out before any check, so neither list stores a handler; a refused binding's handler is
    // destroyed when this iteration ends.
    ShortcutHandler handler = std::move(binding.handler);
    // A moved-from std::function has an unspecified value, so it is emptied explicitly.
    binding.handler = nullptr;
    if (auto refused = refusal_before_offering(registry, registrar, reserved, binding)) {
      registry.failures.push_back({std::move(binding), std::move(*refused)});
      continue;
    }
    auto registered = registrar.register_hot_key(binding.hot_key, std::move(handler));
    if (registered) {
      registry.registered.push_back(std::move(binding));
    } else {
      registry.failures.push_back({std::move(binding), RegistrarRefused{registered.error()}});
    }
  }
}

}  // namespace tarnwick::shortcuts
