#pragma once
// The window shell's command authority: it holds the permission catalogue and the
// command grant table, and decides, before anything of a call runs, whether a page may
// make it. Built once with the application context and never changed afterwards, so
// any thread may consult it without a lock.

#include <string>
#include <string_view>
#include <vector>

#include "platform/window_shell/command_grant_table.hpp"
#include "platform/window_shell/permission_catalogue.hpp"
#include "support/result.hpp"

namespace tarnwick::platform::window_shell {

// Who makes a call: the labels come from the page's window token, never from the page.
struct CallingPage {
  std::string_view window;
  std::string_view webview;
  // Whether the page was served from the shell's own origin.
  bool local = true;
};

class PermissionAuthority {
 public:
  // No catalogue and no grants: every shell command is refused.
  PermissionAuthority() = default;
  PermissionAuthority(PermissionCatalogue catalogue, CommandGrantTable grants)
      : catalogue_(std::move(catalogue)), grants_(std::move(grants)) {}

  const PermissionCatalogue& catalogue() const { return catalogue_; }
  const CommandGrantTable& grants() const { return grants_; }

  // The capability entries that admit the call (none for an application command of a
  // local page, which needs no grant), or the refusal to send back to the page.
  support::Result<std::vector<const CapabilityEntry*>, std::string> resolve(
      std::string_view command, const CallingPage& page) const;

 private:
  PermissionCatalogue catalogue_;
  CommandGrantTable grants_;
};

// The refusal of a call: a bare string, with the command name as the page sent it.
std::string command_not_allowed_error(std::string_view command);

}  // namespace tarnwick::platform::window_shell
