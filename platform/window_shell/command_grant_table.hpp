#pragma once
// The command grant table: for every shell command a page may call, which windows may
// call it (the allowed table), and the commands refused whatever the window (the denied
// table). Keys are the names pages send ("plugin:window|close"), compared as whole byte
// strings. Filled once while the application context is built and never changed
// afterwards, so any thread may read it.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/window_shell/window_pattern.hpp"

namespace tarnwick::platform::window_shell {

// One capability's share of one command grant. Every entry admits only the pages of
// the shell's own origin: the shell serves no other page.
struct CapabilityEntry {
  // Held against the label of the calling page's window, in this order.
  std::vector<WindowPattern> windows;
  // Held against the label of the calling web view, before the window patterns.
  std::vector<WindowPattern> webviews;
  // The command scope the entry selects, if any.
  std::optional<std::uint64_t> scope_id;

  bool operator==(const CapabilityEntry&) const = default;
};

// What a scope lets a command reach and keeps it from, each value as JSON text.
struct CommandScope {
  std::vector<std::string> allow;
  std::vector<std::string> deny;

  bool operator==(const CommandScope&) const = default;
};

struct CommandGrantTable {
  using Grants = std::map<std::string, std::vector<CapabilityEntry>, std::less<>>;

  Grants allowed;
  Grants denied;
  std::map<std::uint64_t, CommandScope> command_scopes;
  std::map<std::string, CommandScope, std::less<>> global_scopes;
  // Whether the application's own commands have permissions of their own. Without them
  // an application command from one of the shell's pages runs without a lookup.
  bool has_application_manifest = false;
};

}  // namespace tarnwick::platform::window_shell
