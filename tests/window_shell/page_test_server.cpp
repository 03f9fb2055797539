// The loopback shell with a test dispatcher, for the browser tests: serves the folder
// given as its argument, builds the windows "hud", "settings", "main", "toast",
// "spike-hud-a11y" and "elsewhere" (a label no grant names) on the page "bridge.html",
// checks their calls with the program's own permission authority, and answers a few
// commands of the table with test bodies. Runs until SIGTERM or SIGINT.
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/window_shell/exit_signals.hpp"
#include "platform/window_shell/loopback_shell.hpp"
#include "src/app_context/window_capabilities.hpp"
#include "src/shell/command_dispatcher.hpp"
#include "support/json.hpp"

namespace {

namespace ws = tarnwick::platform::window_shell;
using tarnwick::support::Json;
using tarnwick::support::Result;
using namespace tarnwick::shell;
using namespace std::chrono_literals;

using Body = Result<CommandAction, std::string>;

CommandBodies test_bodies() {
  CommandBodies bodies;
  // Who is calling, as the shell says.
  bodies.add("get_snapshot", CommandKind::Asynchronous, [](const CommandInput& input) -> Body {
    TW_ASSIGN_OR_RETURN(auto args, input.args.required<Json>("echo"));
    return [window = std::string(input.window), args] {
      Json reply = Json::object();
      reply["window"] = window;
      reply["echo"] = args;
      return CommandReply::value(std::move(reply));
    };
  });
  bodies.add("check_prompt_template", CommandKind::Immediate,
             [](const CommandInput& input) -> Body {
               return [window = std::string(input.window)] { return CommandReply::value(window); };
             });
  // Fifty snapshots in a burst, then one other event: the page keeps the newest snapshot.
  bodies.add("dismiss_toast", CommandKind::Asynchronous, [](const CommandInput& input) -> Body {
    return [&app = input.app, window = std::string(input.window)] {
      for (int revision = 1; revision <= 50; ++revision) {
        Json snapshot = Json::object();
        snapshot["revision"] = revision;
        app.emit_to(window, "state-snapshot", snapshot);
      }
      app.emit("toast-shown", Json::object({{"toastId", 7}}));
      return CommandReply::value(true);
    };
  });
  bodies.add("cancel_drop", CommandKind::Asynchronous, [](const CommandInput&) -> Body {
    return [] {
      return CommandReply::error(AppError{AppErrorCategory::Capture,
                                          "The \"shot\" was not kept.\nIt was removed.",
                                          "Capture it again."});
    };
  });
  bodies.add("update_action", CommandKind::Asynchronous, [](const CommandInput&) -> Body {
    return [] { return CommandReply::text("The update was withdrawn."); };
  });
  // Answers late, so that a test can drop the connection meanwhile.
  bodies.add("rescan_sessions", CommandKind::Asynchronous, [](const CommandInput&) -> Body {
    return [] {
      std::this_thread::sleep_for(3s);
      return CommandReply::value(true);
    };
  });
  // Disconnects every page, as if the connection had dropped.
  bodies.add("open_donation_page", CommandKind::Immediate, [](const CommandInput& input) -> Body {
    return [&app = input.app] {
      if (auto* shell = dynamic_cast<ws::LoopbackShell*>(&app)) shell->disconnect_pages("dropped");
      return CommandReply::value(true);
    };
  });
  // Many large events at once, more than a page that does not read may hold back.
  bodies.add("resolve_session", CommandKind::Asynchronous, [](const CommandInput& input) -> Body {
    return [&app = input.app, window = std::string(input.window)] {
      const Json payload = std::string(64 * 1024, 'x');
      for (int i = 0; i < 2000; ++i) app.emit_to(window, "burst", payload);
      return CommandReply::value(true);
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
  ws::ShellContext context;
  context.package = {"Tarnwick", "test"};
  context.assets = std::make_shared<ws::FolderAssets>(argv[1]);
  auto permissions = tarnwick::app_context::build_permission_authority();
  if (!permissions) {
    std::fprintf(stderr, "page test server: %s\n", permissions.error().c_str());
    return 1;
  }
  context.permissions = *permissions;
  for (const char* label : {"hud", "settings", "main", "toast", "spike-hud-a11y", "elsewhere"}) {
    ws::WindowConfig window;
    window.label = label;
    window.page = "bridge.html";
    if (std::string_view(label) == "settings") {
      window.initialisation =
          Json::object({{"__TARNWICK_ABOUT__", Json::object({{"name", "Tarnwick"}})}});
    }
    context.windows.push_back(window);
  }
  ws::ShellHooks hooks;
  hooks.invoke = CommandDispatcher(test_bodies()).handler();
  ws::LoopbackOptions options;
  options.single_instance = false;
  options.exit_on_signals = true;
  auto built = ws::LoopbackShell::build(std::move(context), std::move(hooks), std::move(options));
  if (!built) {
    std::fprintf(stderr, "page test server: %s\n", built.error().c_str());
    return 1;
  }
  return std::get<std::unique_ptr<ws::LoopbackShell>>(*built)->run(nullptr);
}
