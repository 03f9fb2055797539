// The loopback shell with the application's command dispatcher and a running core
// actor, for the browser tests of the commands: serves the folder given as its argument
// and builds the windows "hud", "settings" and "onboarding" on the page "bridge.html".
// Before it serves, the core opens one in-app consent prompt (Ghostty automation), so
// that a page can answer it. No scan lane runs and nothing else of the application
// runs. Runs until SIGTERM or SIGINT.
#include <cstdio>
#include <memory>
#include <thread>

#include "core/actor/loop/core_build.hpp"
#include "platform/window_shell/exit_signals.hpp"
#include "platform/window_shell/loopback_shell.hpp"
#include "src/app_context/window_capabilities.hpp"
#include "src/shell/command_dispatcher.hpp"

namespace ws = tarnwick::platform::window_shell;
namespace core = tarnwick::core;
namespace shell = tarnwick::shell;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PAGES_FOLDER\n", argv[0]);
    return 2;
  }
  ws::block_exit_signals();
  ws::ShellContext context;
  context.package = {"Tarnwick", "test"};
  context.assets = std::make_shared<ws::FolderAssets>(argv[1]);
  auto permissions = tarnwick::app_context::build_permission_authority();
  if (!permissions) {
    std::fprintf(stderr, "%s\n", permissions.error().c_str());
    return 1;
  }
  context.permissions = *permissions;
  for (const char* label : {"hud", "settings", "onboarding"}) {
    ws::WindowConfig window;
    window.label = label;
    window.page = "bridge.html";
    context.windows.push_back(window);
  }

  auto clock = std::make_shared<tarnwick::support::SystemClock>();
  shell::CommandBodies bodies;
  shell::register_commands(bodies, clock);
  ws::ShellHooks hooks;
  hooks.invoke = shell::CommandDispatcher(std::move(bodies)).handler();
  ws::LoopbackOptions options;
  options.single_instance = false;
  options.exit_on_signals = true;
  auto built = ws::LoopbackShell::build(std::move(context), std::move(hooks), std::move(options));
  if (!built) {
    std::fprintf(stderr, "drop commands server: %s\n", built.error().c_str());
    return 1;
  }
  auto& shell = *std::get<std::unique_ptr<ws::LoopbackShell>>(*built);

  core::CoreBoot boot;
  boot.lanes = core::ScanLanes{false, false, false, false, false};
  boot.started_at = clock->monotonic_now();
  core::CoreParts parts = core::build_with(boot, clock);
  shell.manage(parts.handle);
  shell.manage(boot.lanes);
  std::jthread actor(
      [actor = std::move(parts.actor)](std::stop_token stop) mutable { actor.run(stop); });
  if (!parts.handle.request_permission_ticket(core::PermissionRequirement::GhosttyAutomation)) {
    std::fprintf(stderr, "drop commands server: the core did not answer the permission ticket\n");
    return 1;
  }
  const int code = shell.run(nullptr);
  actor.request_stop();
  actor.join();
  return code;
}
