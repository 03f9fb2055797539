/*
 * Finds permissions and sets by module key and identifier, and splits a full reference into those
 * two parts. The lookups for permissions and sets go through the one for modules, and an unknown
 * module or identifier gives a null pointer. The pointers lead into the catalogue's own maps, so
 * they must not outlive it.
 */
#include "platform/window_shell/permission_catalogue.hpp"

namespace tarnwick::platform::window_shell {

std::optional<PermissionReference> split_reference(std::string_view reference) {
  const std::size_t colon = reference.rfind(':');
  // Without a colon there is no module to name: "allow-new" gives nothing, not a reference with an
  // empty module.
  if (colon == std::string_view::npos) return std::nullopt;
  return PermissionReference{std::string(reference.substr(0, colon)),
                             std::string(reference.substr(colon + 1))};
}

bool PermissionCatalogue::add(std::string key, ModuleEntry entry) {
  return modules_.try_emplace(std::move(key), std::move(entry)).second;
}

const ModuleEntry* PermissionCatalogue::module(std::string_view key) const {
  auto found = modules_.find(key);
  return found == modules_.end() ? nullptr : &found->second;
}

const Permission* PermissionCatalogue::permission(std::string_view module,
                                                  std::string_view identifier) const {
  const ModuleEntry* entry = this->module(module);
  if (entry == nullptr) return nullptr;
  auto found = entry->permissions.find(identifier);
  return found == entry->permissions.end() ? nullptr : &found->second;
}

const PermissionSet* PermissionCatalogue::set(std::string_view module,
                                              std::string_view identifier) const {
  const ModuleEntry* entry = this->module(module);
  if (entry == nullptr) return nullptr;
  // The default set is tried first, so it hides a named set that bears the same identifier.
  if (entry->default_set && entry->default_set->identifier == identifier) {
    return &*entry->default_set;
  }
  auto found = entry->named_sets.find(identifier);
  return found == entry->named_sets.end() ? nullptr : &found->second;
}

}  // namespace tarnwick::platform::window_shell
