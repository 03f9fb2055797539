// The loopback shell with the snapshot bridge on a snapshot cell of its own, for the
// browser tests: serves the folder given as its argument, builds the window "hud" on the
// page "bridge.html", and publishes a burst of revisions when a page calls
// "rescan_sessions". Runs until SIGTERM or SIGINT.
#include <cstdio>
#include <memory>
#include <thread>

#include "core/actor/loop/snapshot_cell.hpp"
#include "platform/window_shell/exit_signals.hpp"
#include "platform/window_shell/loopback_shell.hpp"
#include "src/app_context/window_capabilities.hpp"
#include "src/shell/command_dispatcher.hpp"
#include "src/shell/snapshot_bridge.hpp"
#include "support/json.hpp"

namespace {

namespace ws = tarnwick::platform::window_shell;
using tarnwick::core::AppSnapshot;
using tarnwick::core::SnapshotCell;
using namespace tarnwick::shell;

// Revisions published by one call, faster than a page takes them.
constexpr std::uint64_t kBurst = 400;

CommandBodies publishing_bodies(std::shared_ptr<SnapshotCell> cell) {
  CommandBodies bodies;
  bodies.add("rescan_sessions", CommandKind::Asynchronous,
             [cell](const CommandInput&) -> tarnwick::support::Result<CommandAction, std::string> {
               return [cell] {
                 const std::uint64_t first = cell->read().value->revision + 1;
                 for (std::uint64_t revision = first; revision < first + kBurst; ++revision) {
                   AppSnapshot snapshot;
                   snapshot.revision = revision;
                   cell->publish(std::move(snapshot));
                   if (revision % 16 == 0) std::this_thread::yield();
                 }
                 return CommandReply::value(first + kBurst - 1);
               };
             });
  return bodies;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PAGES_FOLDER\n", argv[0]);
    return 2;
  }
  ws::block_exit_signals();
  auto cell = std::make_shared<SnapshotCell>(AppSnapshot{});
  ws::ShellContext context;
  context.package = {"Tarnwick", "test"};
  context.assets = std::make_shared<ws::FolderAssets>(argv[1]);
  auto permissions = tarnwick::app_context::build_permission_authority();
  if (!permissions) {
    std::fprintf(stderr, "%s\n", permissions.error().c_str());
    return 1;
  }
  context.permissions = *permissions;
  ws::WindowConfig window;
  window.label = "hud";
  window.page = "bridge.html";
  context.windows.push_back(window);
  ws::ShellHooks hooks;
  hooks.invoke = CommandDispatcher(publishing_bodies(cell)).handler();
  ws::LoopbackOptions options;
  options.single_instance = false;
  options.exit_on_signals = true;
  auto built = ws::LoopbackShell::build(std::move(context), std::move(hooks), std::move(options));
  if (!built) {
    std::fprintf(stderr, "snapshot bridge server: %s\n", built.error().c_str());
    return 1;
  }
  auto& shell = *std::get<std::unique_ptr<ws::LoopbackShell>>(*built);
  std::jthread bridge(bridge_snapshots, std::ref(shell), cell);
  const int code = shell.run(nullptr);
  cell->close();
  bridge.join();
  return code;
}
