#pragma once
// The permission catalogue the window shell keeps beside its command grants: for every
// module of shell commands, the permissions that can be granted (one allowing and one
// denying each command) and the module's default set. Made once while the application
// context is built and never changed afterwards, so any thread may read it.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::platform::window_shell {

// The shell command that reports this window shell's own version. No page calls it; it
// is named here once so that the catalogue and the grants agree on it.
inline constexpr std::string_view kShellVersionCommand = "window_shell_version";

struct Permission {
  std::string identifier;
  std::vector<std::string> commands_allowed;
  std::vector<std::string> commands_denied;

  bool operator==(const Permission&) const = default;
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  // In the set's own order: bare identifiers of permissions of the same module, or, in a
  // module that only gathers others, full references ("core:path:default").
  std::vector<std::string> members;

  bool operator==(const PermissionSet&) const = default;
};

struct ModuleEntry {
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission, std::less<>> permissions;
  std::map<std::string, PermissionSet, std::less<>> named_sets;
};

// A full reference split at its last colon: "core:path:default" is the set "default" of
// the module "core:path". No identifier holds a colon, module keys may.
struct PermissionReference {
  std::string module;
  std::string identifier;

  bool operator==(const PermissionReference&) const = default;
};
std::optional<PermissionReference> split_reference(std::string_view reference);

class PermissionCatalogue {
 public:
  using Modules = std::map<std::string, ModuleEntry, std::less<>>;

  // False, and nothing changed, when the key is taken already.
  bool add(std::string key, ModuleEntry entry);

  // Modules by key in byte order.
  const Modules& modules() const { return modules_; }
  const ModuleEntry* module(std::string_view key) const;
  const Permission* permission(std::string_view module, std::string_view identifier) const;
  // A named set, or the default set by its identifier "default".
  const PermissionSet* set(std::string_view module, std::string_view identifier) const;

 private:
  Modules modules_;
};

}  // namespace tarnwick::platform::window_shell
